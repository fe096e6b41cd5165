#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/connectors/mcp_transport.hpp"

namespace tolva {

// MCP's Streamable HTTP transport: every message is POSTed to the server's one address; a
// request is answered with JSON or with a server-sent event stream that carries the response,
// perhaps after messages of the server's own. The session id the server gives at the handshake
// goes with every later message, and the session is ended with DELETE when the client goes.
class HttpTransport final : public McpTransport {
 public:
  // The largest answer taken, as for a connector's line.
  static constexpr std::size_t kMaxAnswer = 16 * 1024 * 1024;

  // Header fields that are the transport's own and cannot be configured.
  static bool reserved_header(const std::string& name);

  // Checks the address: http or https, with plain http only to this machine, where no one else
  // can read the traffic.
  static Status check_url(const std::string& url);

  static Result<std::unique_ptr<HttpTransport>> open(std::string url,
                                                     std::map<std::string, std::string> headers);
  ~HttpTransport() override;
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  Result<Json> exchange(std::string_view method, const Json& message, std::uint64_t id,
                        std::chrono::milliseconds timeout) override;
  Status notify(const Json& message, std::chrono::milliseconds timeout) override;
  void set_revision(const std::string& revision) override { revision_ = revision; }
  bool broken() const override { return broken_; }

  const std::optional<std::string>& session() const { return session_; }

  // Supplies the access token sent as "Authorization: Bearer …", or nothing. Asked before
  // every message, so a refreshed token is used at once.
  void set_token_source(std::function<std::optional<std::string>()> source) {
    token_source_ = std::move(source);
  }

  // The server's "WWW-Authenticate" from its last 401 answer.
  const std::optional<std::string>& challenge() const { return challenge_; }

  // The stream the client opens with GET once the session has begun, on which the server may
  // send messages of its own at any time. Its messages are read and set aside: this client
  // answers no request of the server's.
  struct ServerStream;
  // Waits, at most `wait`, until the stream is open and at least `messages` came on it; false
  // when the server offers no stream or they did not come in time.
  bool wait_for_server_messages(std::size_t messages, std::chrono::milliseconds wait) const;

 private:
  HttpTransport(std::string url, std::map<std::string, std::string> headers)
      : url_(std::move(url)), headers_(std::move(headers)) {}

  struct Answer;
  Result<Answer> post(std::string_view method, const Json& message, std::optional<std::uint64_t> id,
                      std::chrono::milliseconds timeout);
  Error give_up(std::string error);
  void open_server_stream();

  std::string url_;
  std::map<std::string, std::string> headers_;
  std::string revision_;
  std::optional<std::string> session_;
  std::optional<std::string> challenge_;
  std::function<std::optional<std::string>()> token_source_;
  std::shared_ptr<ServerStream> server_stream_;
  bool broken_ = false;
};

}  // namespace tolva
