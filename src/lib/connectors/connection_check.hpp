#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/json_record.hpp"
#include "lib/connectors/mcp_config.hpp"

namespace tolva {

struct McpTestResult {
  bool ok = false;
  std::vector<std::string> tools;
  std::optional<std::string> error;
};

OrderedJson to_json(const McpTestResult& result);

// Starts `entry` on its own (blank environment values take those stored for its name), lists
// its tools within `bound` and stops its process group in every case. Never touches the
// manager's running connectors.
// A remote entry sends the access token `token` gives, if any.
McpTestResult test_server(const std::filesystem::path& config_path, McpServerEntry entry,
                          std::chrono::milliseconds bound,
                          std::function<std::optional<std::string>()> token = {});

// "no response within 15s" for a bound of 15 seconds.
std::string no_response_text(std::chrono::milliseconds bound);

}  // namespace tolva
