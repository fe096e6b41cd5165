#include "lib/connectors/tool_limits.hpp"

#include "lib/base/json_depth.hpp"

namespace tolva {

namespace {

constexpr std::string_view kEllipsis = "…";

OrderedJson member(const Json& tool, const char* key) {
  auto it = tool.find(key);
  return it == tool.end() ? OrderedJson() : OrderedJson(*it);
}

}  // namespace

std::string cut_text(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes > kEllipsis.size() ? bytes - kEllipsis.size() : 0;
  // Back up over continuation bytes so the last character stays whole.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + std::string(kEllipsis);
}

void append_tools(OrderedJson& out, const std::string& server, const Json& tools,
                  const ToolLimits& limits, std::size_t& reply_bytes) {
  if (!tools.is_array()) return;
  std::size_t kept = 0;
  for (const auto& tool : tools) {
    if (kept == limits.tools_per_connector) break;
    OrderedJson entry = OrderedJson::object();
    entry["server"] = server;
    if (!tool.is_object()) {
      entry["name"] = nullptr;
      entry["description"] = nullptr;
      entry["inputSchema"] = nullptr;
    } else {
      OrderedJson name = member(tool, "name");
      if (name.is_string() && name.get_ref<const std::string&>().size() > limits.name_bytes)
        continue;
      if (!name.is_string()) name = nullptr;
      OrderedJson description = member(tool, "description");
      if (description.is_string()) {
        description = cut_text(description.get_ref<const std::string&>(), limits.description_bytes);
      } else {
        description = nullptr;
      }
      OrderedJson schema = member(tool, "inputSchema");
      std::string schema_text = compact_text(schema);
      if (schema_text.size() > limits.schema_bytes ||
          !json_depth_within(schema_text, limits.schema_depth))
        continue;
      entry["name"] = std::move(name);
      entry["description"] = std::move(description);
      entry["inputSchema"] = std::move(schema);
    }
    // One separator besides the entry itself.
    std::size_t size = compact_text(entry).size() + 1;
    if (reply_bytes + size > limits.reply_bytes) continue;
    reply_bytes += size;
    out.push_back(std::move(entry));
    ++kept;
  }
}

}  // namespace tolva
