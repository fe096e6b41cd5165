#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/result.hpp"

namespace tolva {

// One HTTP exchange. Redirects are followed; only http and https are allowed, also after a
// redirect.
struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent as the request body when present (a POST without one sends an empty body).
  std::optional<std::string> body;
  // Limit for the whole exchange; zero means none.
  std::chrono::milliseconds timeout{0};
  // Fails a transfer that moves no byte for this long; zero means never.
  std::chrono::seconds stall_limit{0};
  // The size of the receive buffer, so of the chunks handed over; zero means libcurl's own
  // (16 KiB). Large transfers go faster with fewer, larger chunks.
  std::size_t receive_buffer = 0;
  // The largest body `http_request` keeps; a longer one fails the exchange.
  std::uint64_t max_body = kMaxBodyDefault;

  static constexpr std::uint64_t kMaxBodyDefault = 8 * 1024 * 1024;
};

// What is known of a response once its headers have arrived.
struct HttpHead {
  long status = 0;
  // The reason phrase of the status line ("Not Found"); HTTP/2 has none, so a standard phrase is
  // filled in for the common codes.
  std::string reason;
  // The Content-Length of the final response, when it sent one.
  std::optional<std::uint64_t> content_length;
  // Sent with chunked transfer coding, whose own ending shows whether the body arrived whole.
  bool chunked = false;
  // The final response's header fields, names in lower case, values trimmed; at most
  // `kMaxHeaders` of them.
  std::vector<std::pair<std::string, std::string>> headers;
  // The fields of the answers that redirected to it, in order (a download host may state the
  // file's digest only in its redirect); bounded the same way.
  std::vector<std::pair<std::string, std::string>> redirect_headers;

  static constexpr std::size_t kMaxHeaders = 200;

  // The first value of field `name` (lower case) in the final response.
  std::optional<std::string> header(std::string_view name) const;
  // The last value of field `name` (lower case) in the redirects before it.
  std::optional<std::string> redirect_header(std::string_view name) const;

  // "404 Not Found", or only the code when no phrase is known.
  std::string status_text() const;
};

struct HttpResponse {
  HttpHead head;
  std::string body;
  long status() const { return head.status; }
};

// Called once per response, before its first body chunk (or at the end when it has no body).
// A failure aborts the transfer and becomes the result's error.
using HeadHandler = std::function<Status(const HttpHead&)>;
// Called for each piece of the body as it arrives; a failure aborts the transfer the same way.
using ChunkHandler = std::function<Status(std::string_view chunk)>;

// Sends `request` and reads the whole body into memory. A transport failure, or a body that ends
// before its Content-Length, is an error with libcurl's description; an HTTP error status is not.
// A body larger than `request.max_body` fails with "the answer is larger than N bytes".
Result<HttpResponse> http_request(const HttpRequest& request);

// Sends `request` and hands the body over chunk by chunk, never holding more than one chunk.
// Errors as for `http_request`, or the first error a handler returned.
Result<HttpHead> http_stream(const HttpRequest& request, const HeadHandler& on_head,
                             const ChunkHandler& on_chunk);

// Shorthands for the common exchanges.
Result<HttpResponse> http_get(std::string url,
                              std::chrono::milliseconds timeout = std::chrono::milliseconds{0});
Result<HttpResponse> http_post_json(std::string url, std::string json_body,
                                    std::chrono::milliseconds timeout = std::chrono::milliseconds{
                                        0});

}  // namespace tolva
