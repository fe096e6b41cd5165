#include "lib/connectors/mcp_client.hpp"

#include <sstream>

#include "lib/base/json_depth.hpp"
#include "lib/base/trim_space.hpp"
#include "lib/connectors/connector_process.hpp"
#include "lib/connectors/json_size.hpp"

namespace tolva {

namespace {

constexpr const char* kProtocolVersion = "2024-11-05";

bool is_response_to(const Json& message, std::uint64_t id) {
  if (!message.is_object() || message.contains("method")) return false;
  auto it = message.find("id");
  // A string id ("1") or a negative one never matches.
  return it != message.end() && it->is_number_unsigned() && it->get<std::uint64_t>() == id;
}

}  // namespace

std::string seconds_text(std::chrono::milliseconds bound) {
  std::ostringstream text;
  if (bound.count() % 1000 == 0) {
    text << bound.count() / 1000;
  } else {
    text << static_cast<double>(bound.count()) / 1000.0;
  }
  text << "s";
  return text.str();
}

Result<std::unique_ptr<McpClient>> McpClient::start(const McpServerConfig& config,
                                                    std::chrono::milliseconds timeout) {
  auto child = TRY(spawn_connector(config, /*capture_stderr=*/false));
  if (!child.stdin_pipe().valid()) {
    kill_tree(child);
    return fail("no stdin");
  }
  if (!child.stdout_pipe().valid()) {
    kill_tree(child);
    return fail("no stdout");
  }
  Fd input = std::move(child.stdin_pipe());
  Fd output = std::move(child.stdout_pipe());
  // A connector that has exited may leave a process of its own holding the pipe; watching the
  // exit itself lets every later request fail at once instead of waiting on that process.
  Fd exited = open_exit_watch(child.pid());
  int exited_fd = exited.get();
  auto client = attach(std::move(input), std::move(output), std::move(child), exited_fd, timeout);
  if (!client) {
    // attach dropped the half-made client, which stopped the process group.
    return client;
  }
  (*client)->output_.keep(std::move(exited));
  return client;
}

Result<std::unique_ptr<McpClient>> McpClient::attach(Fd input, Fd output,
                                                     std::optional<ChildProcess> owner, int ended,
                                                     std::chrono::milliseconds timeout) {
  std::unique_ptr<McpClient> client(new McpClient(
      std::move(input), LineReader(std::move(output), ended), std::move(owner), timeout));
  Json params = {{"protocolVersion", kProtocolVersion},
                 {"capabilities", Json::object()},
                 {"clientInfo", {{"name", "tolva"}, {"version", TOLVA_VERSION}}}};
  TRY(client->request("initialize", std::move(params)));
  Json initialized = {
      {"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", Json::object()}};
  TRY(client->write_line(initialized));
  return client;
}

McpClient::~McpClient() {
  if (owner_) kill_tree(*owner_);
}

Error McpClient::give_up(std::string error) {
  broken_ = true;
  if (owner_) kill_tree(*owner_);
  return fail(std::move(error));
}

Status McpClient::write_line(const Json& message) {
  return write_all(input_.get(), compact_text(message) + "\n");
}

Result<Json> McpClient::request(std::string_view method, Json params) {
  std::uint64_t id = ++last_id_;
  Json message = {{"id", id},
                  {"jsonrpc", "2.0"},
                  {"method", std::string(method)},
                  {"params", std::move(params)}};
  TRY(write_line(message));

  auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (int read = 0; read < kLineLimit; ++read) {
    auto line = output_.read_line(deadline);
    if (!line && output_.timed_out()) {
      return give_up("MCP server did not answer " + std::string(method) + " within " +
                     seconds_text(timeout_) + "; it was stopped");
    }
    if (!line) return give_up("MCP server sent " + line.error() + "; it was stopped");
    if (!*line) return fail("MCP server closed its stdout");
    std::string_view text = trim_space(**line);
    if (!json_depth_within(text)) {
      return give_up("MCP server sent " + json_too_deep_text() + "; it was stopped");
    }
    if (!json_values_within(text)) {
      return give_up("MCP server sent more than " + std::to_string(kJsonValueLimit) +
                     " JSON values in one message; it was stopped");
    }
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !is_response_to(value, id)) continue;
    if (auto error = value.find("error"); error != value.end()) {
      return fail("MCP error: " + compact_text(*error));
    }
    auto result = value.find("result");
    return result == value.end() ? Json() : std::move(*result);
  }
  return fail("no response from MCP server");
}

Result<Json> McpClient::list_tools() {
  auto result = TRY(request("tools/list", Json::object()));
  if (result.is_object()) {
    auto tools = result.find("tools");
    if (tools != result.end() && tools->is_array()) return std::move(*tools);
  }
  return Json::array();
}

Result<std::string> McpClient::call_tool(std::string_view name, Json arguments) {
  Json params = Json::object();
  params["name"] = std::string(name);
  params["arguments"] = std::move(arguments);
  auto result = TRY(request("tools/call", std::move(params)));
  if (result.is_object()) {
    auto is_error = result.find("isError");
    if (is_error != result.end() && *is_error == true) {
      return fail("tool reported an error: " + compact_text(result));
    }
    auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
      std::string text;
      bool first = true;
      for (const auto& item : *content) {
        if (!item.is_object()) continue;
        auto t = item.find("text");
        if (t == item.end() || !t->is_string()) continue;
        if (!first) text += '\n';
        text += t->get_ref<const std::string&>();
        first = false;
      }
      if (!text.empty()) return text;
    }
  }
  return compact_text(result);
}

}  // namespace tolva
