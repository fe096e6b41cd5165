#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/base/json_record.hpp"
#include "lib/base/result.hpp"

namespace tolva {

// One connector of "mcp.json".
struct McpServerConfig {
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool enabled = true;
  // A remote connector: its address, and header fields sent with every request, in place of
  // `command`, `args` and `env`.
  std::string url = {};
  std::map<std::string, std::string> headers = {};

  bool remote() const { return !url.empty(); }
};

// Connectors by name, in byte-wise name order.
using McpConfig = std::map<std::string, McpServerConfig>;

// A connector as exchanged with the UI.
struct McpServerEntry {
  std::string id;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool enabled = true;
  // Variables renamed in the window: new name to the stored name whose value a blank value of
  // the new name keeps ("envFrom", received only).
  std::map<std::string, std::string> env_from;
  std::string url = {};
  // Masked like `env`.
  std::map<std::string, std::string> headers = {};
  // As `env_from`, for header fields ("headersFrom").
  std::map<std::string, std::string> headers_from = {};
};

std::filesystem::path mcp_config_path(const std::filesystem::path& data_dir);

// The configured connectors. A missing, unreadable or invalid file (including a duplicated
// "mcpServers" or a connector without a command) reads as no connectors at all.
McpConfig load_config(const std::filesystem::path& path);
// Parses the file's text with the same rules; nullopt when invalid.
std::optional<McpConfig> parse_config(std::string_view text);

// The file's text: two-space indented, connectors in name order, defaults left out.
std::string config_text(const McpConfig& config);

// The entries for the UI, in name order, every environment value replaced by the empty text.
std::vector<McpServerEntry> list_servers(const std::filesystem::path& path);

// Empty environment values of `entry` take the stored values of the connector with its name:
// that of the same variable, or of the stored variable it was renamed from. Empty header values
// keep the stored ones the same way.
void merge_stored_env(const McpConfig& stored, McpServerEntry& entry);

// The configuration a save writes: names trimmed, unusable entries dropped, blank environment
// values kept from `stored`, a later entry replacing an earlier one of the same name.
McpConfig config_from_entries(const McpConfig& stored, const std::vector<McpServerEntry>& entries);

// Writes the whole file, owner-only.
Status save_servers(const std::filesystem::path& path, const std::vector<McpServerEntry>& entries);

Result<McpServerEntry> decode_entry(const Json& value);
Result<std::vector<McpServerEntry>> decode_entries(const Json& value);
// With every environment value masked.
OrderedJson masked_entry_json(const McpServerEntry& entry);

}  // namespace tolva
