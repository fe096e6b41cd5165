#include "lib/connectors/stdio_transport.hpp"

#include "lib/base/trim_space.hpp"
#include "lib/base/write_all.hpp"
#include "lib/connectors/mcp_client.hpp"

namespace tolva {

StdioTransport::~StdioTransport() {
  if (owner_) kill_tree(*owner_);
}

Error StdioTransport::give_up(std::string error) {
  broken_ = true;
  if (owner_) kill_tree(*owner_);
  return fail(std::move(error));
}

Status StdioTransport::write_line(const Json& message) {
  return write_all(input_.get(), compact_text(message) + "\n");
}

Status StdioTransport::notify(const Json& message, std::chrono::milliseconds) {
  return write_line(message);
}

Result<Json> StdioTransport::exchange(std::string_view method, const Json& message,
                                      std::uint64_t id, std::chrono::milliseconds timeout) {
  TRY(write_line(message));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (int read = 0; read < kLineLimit; ++read) {
    auto line = output_.read_line(deadline);
    if (!line && output_.timed_out()) {
      return give_up("MCP server did not answer " + std::string(method) + " within " +
                     seconds_text(timeout) + "; it was stopped");
    }
    if (!line) return give_up("MCP server sent " + line.error() + "; it was stopped");
    if (!*line) return fail("MCP server closed its stdout");
    std::string_view text = trim_space(**line);
    if (auto size = check_message_size(text); !size) {
      return give_up("MCP server sent " + size.error() + "; it was stopped");
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !is_response_to(value, id)) continue;
    return value;
  }
  return fail("no response from MCP server");
}

}  // namespace tolva
