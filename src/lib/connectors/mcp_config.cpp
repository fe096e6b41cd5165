#include "lib/connectors/mcp_config.hpp"

#include <set>

#include "lib/base/atomic_file.hpp"
#include "lib/base/json_depth.hpp"
#include "lib/base/record_file.hpp"
#include "lib/base/trim_space.hpp"
#include "lib/connectors/http_transport.hpp"

namespace tolva {

namespace {

// nlohmann keeps the last of two equal members silently; a duplicated "mcpServers", or a
// duplicated member of one connector, must make the file invalid instead.
class DuplicateWatch {
 public:
  bool on_event(int depth, Json::parse_event_t event, const Json& value) {
    if (event == Json::parse_event_t::object_start && depth == 2) connector_keys_.clear();
    if (event != Json::parse_event_t::key) return true;
    const std::string& key = value.get_ref<const std::string&>();
    if (depth == 1) {
      root_key_ = key;
      if (!root_keys_.insert(key).second && key == "mcpServers") duplicate_ = true;
    } else if (depth == 3 && root_key_ == "mcpServers") {
      static const std::set<std::string> known = {"command", "args", "env",
                                                  "enabled", "url",  "headers"};
      if (known.count(key) && !connector_keys_.insert(key).second) duplicate_ = true;
    }
    return true;
  }
  bool duplicate() const { return duplicate_; }

 private:
  std::string root_key_;
  std::set<std::string> root_keys_;
  std::set<std::string> connector_keys_;
  bool duplicate_ = false;
};

Result<std::vector<std::string>> decode_string_list(const Json& v) {
  if (!v.is_array())
    return fail("invalid type: " + std::string(v.type_name()) + ", expected a sequence");
  std::vector<std::string> out;
  for (const auto& item : v) {
    out.push_back(TRY(decode_string(item)));
  }
  return out;
}

Result<std::map<std::string, std::string>> decode_string_map(const Json& v) {
  if (!v.is_object())
    return fail("invalid type: " + std::string(v.type_name()) + ", expected a map");
  std::map<std::string, std::string> out;
  for (const auto& [key, item] : v.items()) {
    out[key] = TRY(decode_string(item));
  }
  return out;
}

// The members a connector has in the file and in the window's entries alike. A remote
// connector has "url" (and maybe "headers") in place of "command".
Status read_server_members(const Json& v, McpServerConfig& c) {
  TRY(first_failure({
      read_member_or(v, "url", std::string(), decode_string, c.url),
      read_member_or(v, "headers", {}, decode_string_map, c.headers),
      read_member_or(v, "args", {}, decode_string_list, c.args),
      read_member_or(v, "env", {}, decode_string_map, c.env),
      read_member_or(v, "enabled", true, decode_bool, c.enabled),
  }));
  if (!c.url.empty() && !v.contains("command")) return {};
  return read_member(v, "command", decode_string, c.command);
}

Result<McpServerConfig> decode_server(const Json& v) {
  if (!v.is_object()) return fail("expected a connector object");
  McpServerConfig c;
  TRY(read_server_members(v, c));
  return c;
}

OrderedJson server_json(const McpServerConfig& c) {
  OrderedJson out = OrderedJson::object();
  if (c.remote()) {
    out["url"] = c.url;
    if (!c.headers.empty()) out["headers"] = c.headers;
    if (!c.enabled) out["enabled"] = false;
    return out;
  }
  out["command"] = c.command;
  if (!c.args.empty()) out["args"] = c.args;
  if (!c.env.empty()) out["env"] = c.env;
  if (!c.enabled) out["enabled"] = false;
  return out;
}

}  // namespace

std::filesystem::path mcp_config_path(const std::filesystem::path& data_dir) {
  return data_dir / "mcp.json";
}

std::optional<McpConfig> parse_config(std::string_view text) {
  if (!json_depth_within(text)) return std::nullopt;
  DuplicateWatch watch;
  Json root = Json::parse(
      text.begin(), text.end(),
      [&watch](int depth, Json::parse_event_t event, Json& value) {
        return watch.on_event(depth, event, value);
      },
      /*allow_exceptions=*/false);
  if (root.is_discarded() || watch.duplicate() || !root.is_object()) return std::nullopt;
  McpConfig config;
  auto servers = root.find("mcpServers");
  if (servers == root.end()) return config;
  if (!servers->is_object()) return std::nullopt;
  for (const auto& [name, value] : servers->items()) {
    auto server = decode_server(value);
    if (!server) return std::nullopt;
    config[name] = std::move(*server);
  }
  return config;
}

McpConfig load_config(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return {};
  auto config = parse_config(*text);
  return config ? std::move(*config) : McpConfig{};
}

std::string config_text(const McpConfig& config) {
  OrderedJson servers = OrderedJson::object();
  for (const auto& [name, server] : config) servers[name] = server_json(server);
  OrderedJson root = OrderedJson::object();
  root["mcpServers"] = std::move(servers);
  return record_text(root);
}

std::vector<McpServerEntry> list_servers(const std::filesystem::path& path) {
  std::vector<McpServerEntry> out;
  for (const auto& [name, server] : load_config(path)) {
    McpServerEntry entry{name, server.command, server.args, {}, server.enabled, {}};
    for (const auto& [key, value] : server.env) entry.env[key] = "";
    entry.url = server.url;
    for (const auto& [key, value] : server.headers) entry.headers[key] = "";
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {

// Blank values take the stored value of the same name, or of the stored name they were renamed
// from.
void keep_stored_values(std::map<std::string, std::string>& values,
                        const std::map<std::string, std::string>& renamed_from,
                        const std::map<std::string, std::string>& stored) {
  for (auto& [key, value] : values) {
    if (!value.empty()) continue;
    auto kept = stored.find(key);
    if (kept == stored.end()) {
      auto renamed = renamed_from.find(key);
      if (renamed != renamed_from.end()) kept = stored.find(renamed->second);
    }
    if (kept != stored.end()) value = kept->second;
  }
}

}  // namespace

void merge_stored_env(const McpConfig& stored, McpServerEntry& entry) {
  auto it = stored.find(entry.id);
  if (it == stored.end()) return;
  keep_stored_values(entry.env, entry.env_from, it->second.env);
  keep_stored_values(entry.headers, entry.headers_from, it->second.headers);
}

McpConfig config_from_entries(const McpConfig& stored, const std::vector<McpServerEntry>& entries) {
  McpConfig out;
  for (const auto& received : entries) {
    std::string name(trim_space(received.id));
    std::string url(trim_space(received.url));
    if (name.empty() || (url.empty() && trim_space(received.command).empty())) continue;
    McpServerEntry entry = received;
    entry.id = name;
    merge_stored_env(stored, entry);
    if (!url.empty()) {
      out[name] = McpServerConfig{"", {}, {}, entry.enabled, url, entry.headers};
    } else {
      out[name] = McpServerConfig{entry.command, entry.args, entry.env, entry.enabled};
    }
  }
  return out;
}

Status save_servers(const std::filesystem::path& path, const std::vector<McpServerEntry>& entries) {
  McpConfig config = config_from_entries(load_config(path), entries);
  for (const auto& [name, server] : config) {
    if (server.remote()) TRY(HttpTransport::check_url(server.url));
  }
  // Connector environments may hold secrets: the file is owner-only from its first byte.
  return write_record_file(
      path, config_text(config),
      [](std::string_view text) { return parse_config(text).has_value(); }, FileAccess::OwnerOnly);
}

Result<McpServerEntry> decode_entry(const Json& v) {
  if (!v.is_object())
    return fail("invalid type: " + std::string(v.type_name()) + ", expected struct McpServerEntry");
  McpServerEntry e;
  McpServerConfig c;
  TRY(first_failure({read_member(v, "id", decode_string, e.id), read_server_members(v, c),
                     read_member_or(v, "envFrom", {}, decode_string_map, e.env_from),
                     read_member_or(v, "headersFrom", {}, decode_string_map, e.headers_from)}));
  e.command = std::move(c.command);
  e.args = std::move(c.args);
  e.env = std::move(c.env);
  e.enabled = c.enabled;
  e.url = std::move(c.url);
  e.headers = std::move(c.headers);
  return e;
}

Result<std::vector<McpServerEntry>> decode_entries(const Json& v) {
  if (!v.is_array())
    return fail("invalid type: " + std::string(v.type_name()) + ", expected a sequence");
  std::vector<McpServerEntry> out;
  for (const auto& item : v) {
    out.push_back(TRY(decode_entry(item)));
  }
  return out;
}

OrderedJson masked_entry_json(const McpServerEntry& entry) {
  OrderedJson env = OrderedJson::object();
  for (const auto& [key, value] : entry.env) env[key] = "";
  OrderedJson out = OrderedJson::object();
  out["id"] = entry.id;
  out["command"] = entry.command;
  out["args"] = entry.args;
  out["env"] = std::move(env);
  out["enabled"] = entry.enabled;
  // Only a remote connector has these two.
  if (!entry.url.empty()) {
    OrderedJson headers = OrderedJson::object();
    for (const auto& [key, value] : entry.headers) headers[key] = "";
    out["url"] = entry.url;
    out["headers"] = std::move(headers);
  }
  return out;
}

}  // namespace tolva
