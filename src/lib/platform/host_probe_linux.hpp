#pragma once

// The Linux readers behind host_probe.hpp, each with its source as a parameter for tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::linux_probe {

struct PowerSupply {
  std::string type;    // "Mains", "USB", "Battery", …
  std::string scope;   // "Device" for a peripheral's own battery
  std::string status;  // batteries: "Charging", "Discharging", "Full", …
  std::optional<bool> online;
};

// True on external power. Without a battery of the system's own (a desktop) that is always so.
bool on_ac_power(const std::vector<PowerSupply>& supplies);

// The entries of a /sys/class/power_supply directory; none when it is missing.
std::vector<PowerSupply> read_power_supplies(const std::filesystem::path& dir);

// The processor's name from the text of /proc/cpuinfo, or nullopt.
std::optional<std::string> cpuinfo_chip_name(std::string_view cpuinfo);

// Seconds since the last input on X display `display_name` (nullptr: $DISPLAY) through the
// screen-saver extension; 0 when there is no display or no extension.
std::uint64_t x_idle_seconds(const char* display_name);

// Mount points of the mounted file systems, from a mounts table such as /proc/self/mounts.
std::vector<std::string> mount_points(const std::filesystem::path& mounts_table);

// Bytes available to unprivileged users on the file system holding `path`, or nullopt.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path);

}  // namespace tolva::linux_probe
