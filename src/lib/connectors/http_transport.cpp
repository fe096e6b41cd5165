#include "lib/connectors/http_transport.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/connectors/mcp_client.hpp"
#include "lib/connectors/sse_reader.hpp"
#include "lib/platform/http_client.hpp"

namespace tolva {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The host of an http(s) address, without port, brackets kept off an IPv6 literal.
std::optional<std::string> url_host(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return std::nullopt;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return lower(rest.substr(1, close - 1));
  }
  return lower(rest.substr(0, rest.find(':')));
}

bool loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

struct HttpTransport::ServerStream {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool ended = false;
  std::size_t messages = 0;
  std::atomic<bool> stop{false};
};

struct HttpTransport::Answer {
  long status = 0;
  std::string status_text;
  std::optional<Json> response;
};

bool HttpTransport::reserved_header(const std::string& name) {
  static const char* const kReserved[] = {
      "accept",         "content-type",         "content-length", "host",
      "mcp-session-id", "mcp-protocol-version", "last-event-id",  "transfer-encoding"};
  std::string key = lower(name);
  return std::any_of(std::begin(kReserved), std::end(kReserved),
                     [&key](const char* r) { return key == r; });
}

Status HttpTransport::check_url(const std::string& url) {
  std::string scheme = lower(std::string_view(url).substr(0, url.find("://")));
  auto host = url_host(url);
  if ((scheme != "http" && scheme != "https") || !host || host->empty()) {
    return fail("a remote connector's address must start with https:// and name a host: '" + url +
                "'");
  }
  if (scheme == "http" && !loopback_host(*host)) {
    return fail("a remote connector on another machine must use https:// ('" + url + "')");
  }
  return {};
}

Result<std::unique_ptr<HttpTransport>> HttpTransport::open(
    std::string url, std::map<std::string, std::string> headers) {
  TRY(check_url(url));
  return std::unique_ptr<HttpTransport>(new HttpTransport(std::move(url), std::move(headers)));
}

HttpTransport::~HttpTransport() {
  if (server_stream_) server_stream_->stop = true;
  if (!session_) return;
  // Ending the session is a courtesy to the server: it runs on its own thread, so a server that
  // does not answer never holds whoever stops the connector.
  HttpRequest request;
  request.method = "DELETE";
  request.url = url_;
  request.timeout = std::chrono::seconds(5);
  for (const auto& [name, value] : headers_) {
    if (!reserved_header(name)) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("Mcp-Session-Id", *session_);
  if (!revision_.empty()) request.headers.emplace_back("MCP-Protocol-Version", revision_);
  if (token_source_) {
    if (auto token = token_source_())
      request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  request.max_body = 64 * 1024;
  std::thread([request = std::move(request)] { (void)http_request(request); }).detach();
}

Error HttpTransport::give_up(std::string error) {
  broken_ = true;
  return fail(std::move(error));
}

Result<HttpTransport::Answer> HttpTransport::post(std::string_view method, const Json& message,
                                                  std::optional<std::uint64_t> id,
                                                  std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = url_;
  request.body = compact_text(message);
  request.timeout = timeout;
  request.max_body = kMaxAnswer;
  for (const auto& [name, value] : headers_) {
    if (!reserved_header(name)) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  if (!revision_.empty()) request.headers.emplace_back("MCP-Protocol-Version", revision_);
  if (session_) request.headers.emplace_back("Mcp-Session-Id", *session_);
  if (token_source_) {
    if (auto token = token_source_()) {
      std::erase_if(request.headers,
                    [](const auto& h) { return lower(h.first) == "authorization"; });
      request.headers.emplace_back("Authorization", "Bearer " + *token);
    }
  }

  Answer answer;
  bool event_stream = false;
  bool done = false;  // the response arrived; the rest of the stream is not waited for
  std::optional<std::string> broke;  // the server broke the protocol
  std::string body;
  const std::string stop = "stop reading";
  SseReader events([&](std::string_view data) -> Status {
    if (auto size = check_message_size(data); !size) {
      broke = size.error();
      return fail(stop);
    }
    Json value = Json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded() && id && is_response_to(value, *id)) {
      answer.response = std::move(value);
      done = true;
      return fail(stop);
    }
    return {};
  });
  auto on_head = [&](const HttpHead& head) -> Status {
    answer.status = head.status;
    answer.status_text = head.status_text();
    if (auto session = head.header("mcp-session-id"); session && !session->empty()) {
      session_ = *session;
    }
    if (head.status == 401) challenge_ = head.header("www-authenticate");
    event_stream = lower(head.header("content-type").value_or("")).starts_with("text/event-stream");
    return {};
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (answer.status < 200 || answer.status >= 300) return fail(stop);
    if (event_stream) return events.feed(chunk).ok() ? Status() : fail(stop);
    if (body.size() + chunk.size() > kMaxAnswer) {
      broke = "an answer larger than " + std::to_string(kMaxAnswer / (1024 * 1024)) + " MiB";
      return fail(stop);
    }
    body.append(chunk);
    return {};
  };
  auto started = std::chrono::steady_clock::now();
  auto head = http_stream(request, on_head, on_chunk);
  if (broke) return give_up("MCP server sent " + *broke + "; the connection was closed");
  if (!head && !done && head.error() != stop) {
    if (std::chrono::steady_clock::now() - started >= timeout) {
      return give_up("MCP server did not answer " + std::string(method) + " within " +
                     seconds_text(timeout) + "; the connection was closed");
    }
    return fail("could not reach MCP server at " + url_ + ": " + head.error());
  }
  if (!done && !event_stream && id && answer.status >= 200 && answer.status < 300) {
    if (auto size = check_message_size(body); !size) {
      return give_up("MCP server sent " + size.error() + "; the connection was closed");
    }
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_array()) {
      for (auto& item : value) {
        if (is_response_to(item, *id)) answer.response = std::move(item);
      }
    } else if (is_response_to(value, *id)) {
      answer.response = std::move(value);
    }
  }
  return answer;
}

Result<Json> HttpTransport::exchange(std::string_view method, const Json& message, std::uint64_t id,
                                     std::chrono::milliseconds timeout) {
  auto answer = TRY(post(method, message, id, timeout));
  if (answer.status == 401) return fail("MCP server needs you to sign in (401)");
  if (answer.status == 404 && session_) {
    return give_up("MCP server ended the session (404)");
  }
  if (answer.status < 200 || answer.status >= 300) {
    return fail("MCP server answered " + answer.status_text);
  }
  if (!answer.response) return fail("MCP server sent no answer to " + std::string(method));
  return std::move(*answer.response);
}

Status HttpTransport::notify(const Json& message, std::chrono::milliseconds timeout) {
  auto answer = TRY(post("a notification", message, std::nullopt, timeout));
  if (answer.status == 401) return fail("MCP server needs you to sign in (401)");
  if (answer.status < 200 || answer.status >= 300) {
    return fail("MCP server answered " + answer.status_text);
  }
  // The handshake is over: the server may now talk on a stream of its own.
  if (message.value("method", "") == "notifications/initialized" && !server_stream_) {
    open_server_stream();
  }
  return {};
}

void HttpTransport::open_server_stream() {
  HttpRequest request;
  request.url = url_;
  for (const auto& [name, value] : headers_) {
    if (!reserved_header(name)) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("Accept", "text/event-stream");
  if (!revision_.empty()) request.headers.emplace_back("MCP-Protocol-Version", revision_);
  if (session_) request.headers.emplace_back("Mcp-Session-Id", *session_);
  if (token_source_) {
    if (auto token = token_source_())
      request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  // Reopened after each period, so a transport that has gone is noticed even on a quiet stream.
  request.timeout = std::chrono::minutes(5);
  server_stream_ = std::make_shared<ServerStream>();
  std::thread([request = std::move(request), stream = server_stream_] {
    constexpr int kReopenings = 100;
    for (int round = 0; round < kReopenings && !stream->stop; ++round) {
      SseReader events([&stream](std::string_view data) -> Status {
        if (stream->stop) return fail("stopped");
        if (!check_message_size(data).ok()) return fail("too large");
        {
          std::lock_guard lock(stream->mutex);
          ++stream->messages;
        }
        stream->changed.notify_all();
        return {};
      });
      bool streaming = false;
      (void)http_stream(
          request,
          [&](const HttpHead& head) -> Status {
            streaming =
                head.status == 200 &&
                lower(head.header("content-type").value_or("")).starts_with("text/event-stream");
            if (!streaming) return fail("no stream");
            {
              std::lock_guard lock(stream->mutex);
              stream->open = true;
            }
            stream->changed.notify_all();
            return {};
          },
          [&](std::string_view chunk) -> Status {
            if (stream->stop) return fail("stopped");
            return events.feed(chunk);
          });
      // A server that offers no stream (405) or ends it with an error is not asked again.
      if (!streaming) break;
    }
    {
      std::lock_guard lock(stream->mutex);
      stream->ended = true;
    }
    stream->changed.notify_all();
  }).detach();
}

bool HttpTransport::wait_for_server_messages(std::size_t messages,
                                             std::chrono::milliseconds wait) const {
  if (!server_stream_) return false;
  std::unique_lock lock(server_stream_->mutex);
  return server_stream_->changed.wait_for(
             lock, wait,
             [this, messages] {
               return server_stream_->ended ||
                      (server_stream_->open && server_stream_->messages >= messages);
             }) &&
         server_stream_->open && server_stream_->messages >= messages;
}

}  // namespace tolva
