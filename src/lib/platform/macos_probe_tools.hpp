#pragma once

// Runs the macOS host tools by name, with fixed arguments and never through a shell, and reads
// their output through the parsers of lib/engine/probe_parsers.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolva::macos_probe {

struct ToolOutput {
  std::string out;
  bool succeeded = false;  // exited normally with status 0
};

// Runs `program` (looked up on `path`, or on $PATH when it is nullopt) and collects its standard
// output. nullopt when it cannot be started.
std::optional<ToolOutput> run_tool(const std::string& program, std::vector<std::string> args,
                                   const std::optional<std::string>& path = std::nullopt);

// `pmset -g batt`; false when it cannot run or fails.
bool ac_power(const std::optional<std::string>& path = std::nullopt);
// `ioreg -c IOHIDSystem`; 0 when it cannot run or fails.
std::uint64_t idle_seconds(const std::optional<std::string>& path = std::nullopt);
// `sysctl -n machdep.cpu.brand_string`; its exit status is not looked at.
std::string chip_name(const std::optional<std::string>& path = std::nullopt);

}  // namespace tolva::macos_probe
