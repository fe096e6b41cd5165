#include "lib/connectors/tool_limits.hpp"

#include "lib/base/json_depth.hpp"

namespace tolva {

namespace {

constexpr std::string_view kEllipsis = "…";

OrderedJson member(const Json& tool, const char* key) {
  auto it = tool.find(key);
  return it == tool.end() ? OrderedJson() : OrderedJson(*it);
}

// The tool's behaviour hints that the window shows, and only those: each known hint that is
// true or false, and a title cut like a name.
OrderedJson annotations_of(const Json& tool, const ToolLimits& limits) {
  auto it = tool.find("annotations");
  if (it == tool.end() || !it->is_object()) return OrderedJson();
  OrderedJson out = OrderedJson::object();
  for (const char* hint : {"readOnlyHint", "destructiveHint", "idempotentHint", "openWorldHint"}) {
    auto value = it->find(hint);
    if (value != it->end() && value->is_boolean()) out[hint] = value->get<bool>();
  }
  auto title = it->find("title");
  if (title != it->end() && title->is_string()) {
    out["title"] = cut_text(title->get_ref<const std::string&>(), limits.name_bytes);
  }
  return out.empty() ? OrderedJson() : out;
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
      if (auto hints = annotations_of(tool, limits); !hints.is_null()) {
        entry["annotations"] = std::move(hints);
      }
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
