#include "lib/platform/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>

#include "lib/base/c_ptr.hpp"
#include "lib/base/trim_space.hpp"

namespace tolva {

namespace {

// libcurl's process-wide set-up must run once before any handle exists and is not thread-safe
// itself; a function-local static gives both.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

void ensure_curl_global() {
  static CurlGlobal global;
}

using EasyHandle = CPtr<CURL, curl_easy_cleanup>;
using HeaderList = CPtr<curl_slist, curl_slist_free_all>;

std::string_view standard_reason(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// State shared with libcurl's callbacks for one transfer.
struct Transfer {
  const HeadHandler* on_head;
  const ChunkHandler* on_chunk;
  HttpHead head;
  bool head_delivered = false;
  std::optional<Error> handler_error;

  bool deliver_head() {
    head_delivered = true;
    if (head.reason.empty()) head.reason = standard_reason(head.status);
    if (*on_head) {
      if (auto s = (*on_head)(head); !s) {
        handler_error = std::move(s).take_error();
        return false;
      }
    }
    return true;
  }
};

// Each response of a redirect chain (and any "100 Continue") starts with its status line, so the
// head is reset there: the final response's fields remain, those before it are kept apart.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto earlier = std::move(t->head.redirect_headers);
    for (auto& field : t->head.headers) {
      if (earlier.size() >= HttpHead::kMaxHeaders) break;
      earlier.push_back(std::move(field));
    }
    t->head = HttpHead{};
    t->head.redirect_headers = std::move(earlier);
    std::string_view rest =
        line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    long code = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    if (ec == std::errc()) t->head.status = code;
    t->head.reason = std::string(trim_space(std::string_view(p, rest.data() + rest.size() - p)));
    return size * count;
  }
  if (const auto colon = line.find(':');
      colon != std::string_view::npos && t->head.headers.size() < HttpHead::kMaxHeaders) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    t->head.headers.emplace_back(std::move(name), std::string(trim_space(line.substr(colon + 1))));
  }
  if (starts_with_nocase(line, "content-length:")) {
    std::string_view value = trim_space(line.substr(15));
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec == std::errc() && p == value.data() + value.size()) t->head.content_length = n;
  } else if (starts_with_nocase(line, "transfer-encoding:")) {
    t->head.chunked = line.find("chunked") != std::string_view::npos;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->head_delivered && !t->deliver_head()) return 0;
  if (*t->on_chunk) {
    if (auto s = (*t->on_chunk)(std::string_view(data, size * count)); !s) {
      t->handler_error = std::move(s).take_error();
      return 0;
    }
  }
  return size * count;
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string> HttpHead::redirect_header(std::string_view name) const {
  for (auto it = redirect_headers.rbegin(); it != redirect_headers.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

std::string HttpHead::status_text() const {
  std::string text = std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  return text;
}

Result<HttpHead> http_stream(const HttpRequest& request, const HeadHandler& on_head,
                             const ChunkHandler& on_chunk) {
  ensure_curl_global();
  // Everything the handle points at is declared first so that it outlives the handle.
  Transfer transfer{&on_head, &on_chunk, {}, false, std::nullopt};
  char errbuf[CURL_ERROR_SIZE] = {0};
  HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!next) return fail("out of memory");
    (void)headers.release();
    headers.reset(next);
  }

  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("could not create an HTTP client");
  CURL* c = easy.get();

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Worker threads must not get SIGALRM from name resolution.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // An https address never gives its answer to a plain-text redirect.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   starts_with_nocase(request.url, "https:") ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (request.receive_buffer > 0) {
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(request.receive_buffer));
  }
  if (request.timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  }
  if (request.stall_limit.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl reads the body during the transfer, so it must point into `request` itself.
    std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }
  }

  CURLcode rc = curl_easy_perform(c);
  if (transfer.handler_error) return *std::move(transfer.handler_error);
  if (rc != CURLE_OK) {
    // A body cut short of its Content-Length ends here too (CURLE_PARTIAL_FILE).
    return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  }
  if (!transfer.head_delivered && !transfer.deliver_head())
    return *std::move(transfer.handler_error);
  return transfer.head;
}

Result<HttpResponse> http_request(const HttpRequest& request) {
  std::string body;
  const std::uint64_t limit = request.max_body;
  auto too_large = [limit] {
    return fail("the answer is larger than " + std::to_string(limit) + " bytes");
  };
  auto head = TRY(http_stream(
      request,
      [&](const HttpHead& h) -> Status {
        if (h.content_length && *h.content_length > limit) return too_large();
        return {};
      },
      [&](std::string_view chunk) -> Status {
        if (chunk.size() > limit - body.size()) return too_large();
        body.append(chunk);
        return {};
      }));
  return HttpResponse{std::move(head), std::move(body)};
}

Result<HttpResponse> http_get(std::string url, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = timeout;
  return http_request(request);
}

Result<HttpResponse> http_post_json(std::string url, std::string json_body,
                                    std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(json_body);
  request.timeout = timeout;
  return http_request(request);
}

}  // namespace tolva
