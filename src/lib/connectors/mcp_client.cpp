#include "lib/connectors/mcp_client.hpp"

#include <algorithm>
#include <sstream>

#include "lib/connectors/connector_process.hpp"
#include "lib/connectors/http_transport.hpp"
#include "lib/connectors/stdio_transport.hpp"

namespace tolva {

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

Result<std::unique_ptr<McpClient>> McpClient::start(
    const McpServerConfig& config, std::chrono::milliseconds timeout,
    std::function<std::optional<std::string>()> token) {
  if (config.remote()) {
    auto transport = TRY(HttpTransport::open(config.url, config.headers));
    if (token) transport->set_token_source(std::move(token));
    return connect(std::move(transport), timeout);
  }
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
  auto transport = std::make_unique<StdioTransport>(
      std::move(input), LineReader(std::move(output), exited_fd), std::move(child));
  transport->keep(std::move(exited));
  // A failed handshake drops the transport, which stops the process group.
  return connect(std::move(transport), timeout);
}

Result<std::unique_ptr<McpClient>> McpClient::attach(Fd input, Fd output,
                                                     std::optional<ChildProcess> owner, int ended,
                                                     std::chrono::milliseconds timeout) {
  return connect(std::make_unique<StdioTransport>(
                     std::move(input), LineReader(std::move(output), ended), std::move(owner)),
                 timeout);
}

Json mcp_initialize_params() {
  return {{"protocolVersion", std::string(kMcpRevisions.front())},
          {"capabilities", Json::object()},
          {"clientInfo", {{"name", "tolva"}, {"version", TOLVA_VERSION}}}};
}

Result<std::unique_ptr<McpClient>> McpClient::connect(std::unique_ptr<McpTransport> transport,
                                                      std::chrono::milliseconds timeout) {
  std::unique_ptr<McpClient> client(new McpClient(std::move(transport), timeout));
  auto answer = TRY(client->request("initialize", mcp_initialize_params()));
  auto revision = answer.is_object() ? answer.find("protocolVersion") : answer.end();
  if (revision == answer.end() || !revision->is_string()) {
    return fail("MCP server did not say which protocol revision it speaks");
  }
  const auto& spoken = revision->get_ref<const std::string&>();
  if (std::find(kMcpRevisions.begin(), kMcpRevisions.end(), spoken) == kMcpRevisions.end()) {
    return fail("MCP server speaks protocol revision " + compact_text(*revision) +
                ", which Tolva does not support");
  }
  client->revision_ = spoken;
  client->transport_->set_revision(spoken);
  Json initialized = {
      {"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", Json::object()}};
  TRY(client->transport_->notify(initialized, timeout));
  return client;
}

McpClient::~McpClient() = default;

Result<Json> McpClient::request(std::string_view method, Json params) {
  std::uint64_t id = ++last_id_;
  Json message = {{"id", id},
                  {"jsonrpc", "2.0"},
                  {"method", std::string(method)},
                  {"params", std::move(params)}};
  auto value = TRY(transport_->exchange(method, message, id, timeout_));
  if (auto error = value.find("error"); error != value.end()) {
    return fail("MCP error: " + compact_text(*error));
  }
  auto result = value.find("result");
  return result == value.end() ? Json() : std::move(*result);
}

Result<Json> McpClient::list_tools(std::size_t max_tools) {
  Json all = Json::array();
  Json params = Json::object();
  std::size_t kept_bytes = 0;
  for (int page = 0; page < kMaxPages; ++page) {
    auto result = TRY(request("tools/list", params));
    if (!result.is_object()) break;
    auto tools = result.find("tools");
    if (tools != result.end() && tools->is_array()) {
      for (auto& tool : *tools) {
        if (all.size() == max_tools) return all;
        // Pages together stay within what one answer may hold.
        kept_bytes += compact_text(tool).size();
        if (kept_bytes > kMaxListBytes) return all;
        all.push_back(std::move(tool));
      }
    }
    auto cursor = result.find("nextCursor");
    if (cursor == result.end() || !cursor->is_string()) break;
    params = {{"cursor", *cursor}};
  }
  return all;
}

Result<Json> McpClient::call_tool_result(std::string_view name, Json arguments) {
  Json params = Json::object();
  params["name"] = std::string(name);
  params["arguments"] = std::move(arguments);
  return request("tools/call", std::move(params));
}

namespace {

std::string member_text(const Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// How a content item that is not text reads to the model: what it is, never its bytes.
std::string item_text(const Json& item) {
  std::string type = member_text(item, "type");
  if (type == "text") return member_text(item, "text");
  if (type == "image" || type == "audio") {
    // Base64 holds three bytes in four characters, less one for each "=" at its end.
    std::string data = member_text(item, "data");
    std::size_t padding = data.size() - std::min(data.size(), data.find_last_not_of('=') + 1);
    std::size_t bytes = data.size() / 4 * 3 - std::min(padding, data.size() / 4 * 3);
    return "[" + type + " " + member_text(item, "mimeType") + ", " + std::to_string(bytes) +
           " bytes]";
  }
  if (type == "resource_link") {
    return "[resource link: " + member_text(item, "name") + " <" + member_text(item, "uri") + ">]";
  }
  if (type == "resource") {
    auto resource = item.find("resource");
    if (resource == item.end() || !resource->is_object()) return "";
    if (resource->contains("text")) return member_text(*resource, "text");
    return "[resource " + member_text(*resource, "uri") + " " + member_text(*resource, "mimeType") +
           "]";
  }
  return "";
}

}  // namespace

std::string result_text(const Json& result) {
  if (result.is_object()) {
    std::string text;
    auto content = result.find("content");
    if (content != result.end() && content->is_array()) {
      bool first = true;
      for (const auto& item : *content) {
        if (!item.is_object()) continue;
        std::string part = item_text(item);
        if (part.empty()) continue;
        if (!first) text += '\n';
        text += part;
        first = false;
      }
    }
    // Structured data stands for itself when the tool gave no text of it.
    auto structured = result.find("structuredContent");
    if (structured != result.end() && !structured->is_null() &&
        text.find_first_not_of(" \n") == std::string::npos) {
      return compact_text(*structured);
    }
    if (!text.empty()) return text;
  }
  return compact_text(result);
}

std::vector<ToolImage> result_images(const Json& result) {
  std::vector<ToolImage> images;
  auto content = result.is_object() ? result.find("content") : result.end();
  if (!result.is_object() || content == result.end() || !content->is_array()) return images;
  static const char* const kShown[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
  for (const auto& item : *content) {
    if (images.size() == kMaxImages) break;
    if (!item.is_object() || member_text(item, "type") != "image") continue;
    std::string mime = member_text(item, "mimeType");
    std::string data = member_text(item, "data");
    bool shown = std::any_of(std::begin(kShown), std::end(kShown),
                             [&mime](const char* m) { return mime == m; });
    bool base64 = !data.empty() && data.size() <= kMaxImageData &&
                  data.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                      "0123456789+/=") == std::string::npos;
    if (shown && base64) images.push_back(ToolImage{mime, std::move(data)});
  }
  return images;
}

Result<ToolOutput> McpClient::call_tool_output(std::string_view name, Json arguments) {
  auto result = TRY(call_tool_result(name, std::move(arguments)));
  if (result.is_object()) {
    auto is_error = result.find("isError");
    if (is_error != result.end() && *is_error == true) {
      return fail("tool reported an error: " + compact_text(result));
    }
  }
  return ToolOutput{result_text(result), result_images(result)};
}

Result<std::string> McpClient::call_tool(std::string_view name, Json arguments) {
  auto output = TRY(call_tool_output(name, std::move(arguments)));
  return std::move(output.text);
}

}  // namespace tolva
