#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/json_record.hpp"
#include "lib/base/result.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_transport.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

// A time limit as the connector errors write it: "60s", "0.5s".
std::string seconds_text(std::chrono::milliseconds bound);

// The protocol revisions this client speaks, newest first. The newest is offered; the server
// may answer with any of them. Constant, with nothing to destroy: a listing thread left waiting on
// a hung connector may still read it while the program exits.
inline constexpr std::array<std::string_view, 3> kMcpRevisions = {"2025-06-18", "2025-03-26",
                                                                  "2024-11-05"};

// The parameters of the initialize request: the newest revision, no capabilities, and who asks.
Json mcp_initialize_params();

// An image a tool result carries, for the chat to show.
struct ToolImage {
  std::string mime_type;
  // Base64, as the connector sent it.
  std::string data;
};

// A tool's result as the window takes it: the text for the model, the images for the chat.
struct ToolOutput {
  std::string text;
  std::vector<ToolImage> images;
};

// One connection to a running connector, local or remote, speaking MCP JSON-RPC through a
// transport. Blocking; used by one thread at a time.
class McpClient {
 public:
  // Every request, the handshake included, is answered within this or fails.
  static constexpr std::chrono::milliseconds kRequestTimeout{60000};
  // Pages of a tool listing followed at most; a server that keeps giving cursors gets no more.
  static constexpr int kMaxPages = 20;
  // Tools kept across the pages of one listing, as compact JSON.
  static constexpr std::size_t kMaxListBytes = 8 * 1024 * 1024;

  // Connects to the connector, a local program or a remote server, and performs the handshake;
  // the client owns and stops the process or ends the session.
  // A remote connector sends the access token `token` gives, if any, with every message.
  static Result<std::unique_ptr<McpClient>> start(
      const McpServerConfig& config, std::chrono::milliseconds timeout = kRequestTimeout,
      std::function<std::optional<std::string>()> token = {});

  // Performs the handshake on existing pipes. With `owner` the client stops that process when
  // dropped. `ended` (or -1) marks the output as over once readable; see LineReader.
  static Result<std::unique_ptr<McpClient>> attach(
      Fd input, Fd output, std::optional<ChildProcess> owner, int ended = -1,
      std::chrono::milliseconds timeout = kRequestTimeout);

  // Performs the handshake over any transport.
  static Result<std::unique_ptr<McpClient>> connect(std::unique_ptr<McpTransport> transport,
                                                    std::chrono::milliseconds timeout);

  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // The response's result (null when it has none), or why there is none. A request not
  // answered in time, or an answer that cannot be read, ends the connection: it is then
  // `broken()`.
  Result<Json> request(std::string_view method, Json params);
  // The tool descriptions, following the server's pages, at most `max_tools` of them.
  Result<Json> list_tools(std::size_t max_tools = 1000);
  // The whole result of a tool call, as the connector sent it. A result marked "isError" is
  // returned too: the caller decides what an error result means.
  Result<Json> call_tool_result(std::string_view name, Json arguments);
  // The tool's text, or its whole result as compact JSON when it gave no text.
  Result<std::string> call_tool(std::string_view name, Json arguments);
  // The same text with the result's images; an "isError" result fails the same way.
  Result<ToolOutput> call_tool_output(std::string_view name, Json arguments);

  // The revision the server answered with.
  const std::string& revision() const { return revision_; }

  bool broken() const { return transport_->broken(); }

  // The owned process, if any.
  const ChildProcess* process() const { return transport_->process(); }

 private:
  McpClient(std::unique_ptr<McpTransport> transport, std::chrono::milliseconds timeout)
      : transport_(std::move(transport)), timeout_(timeout) {}

  std::unique_ptr<McpTransport> transport_;
  std::chrono::milliseconds timeout_;
  std::uint64_t last_id_ = 0;
  std::string revision_;
};

// The images of a tool result that the chat may show: PNG, JPEG, GIF or WebP, in base64, at
// most `kMaxImages` of them and `kMaxImageData` characters each; others are left out.
inline constexpr std::size_t kMaxImages = 4;
inline constexpr std::size_t kMaxImageData = 2 * 1024 * 1024;
std::vector<ToolImage> result_images(const Json& result);

// The text a tool result gives the model: its content items joined by line feeds (texts as
// they are, images, audio and resource links named with their type and size or address,
// embedded resources by their text); its structured content as compact JSON when no item gave
// text; otherwise the whole result as compact JSON.
std::string result_text(const Json& result);

}  // namespace tolva
