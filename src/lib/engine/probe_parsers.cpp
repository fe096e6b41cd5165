#include "lib/engine/probe_parsers.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tolva {

namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t utf8_sequence_length(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) return 1;
  size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len > s.size()) return 0;
  std::uint32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// An unsigned decimal with an optional leading "+", and nothing else.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    size_t len = utf8_sequence_length(text);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      len = 1;
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

bool pmset_on_ac_power(std::string_view output) {
  if (output.find("AC Power") != std::string_view::npos) return true;
  if (output.find("Battery Power") != std::string_view::npos) return false;
  return output.find("InternalBattery") == std::string_view::npos;
}

std::uint64_t ioreg_idle_seconds(std::string_view output) {
  std::optional<std::uint64_t> smallest;
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.find("\"HIDIdleTime\"") == std::string_view::npos) continue;
    size_t equals = line.rfind('=');
    if (equals == std::string_view::npos) continue;
    if (auto value = read_unsigned(trim(line.substr(equals + 1)))) {
      smallest = std::min(*value, smallest.value_or(std::numeric_limits<std::uint64_t>::max()));
    }
  }
  return smallest.value_or(0) / 1'000'000'000;
}

std::string sysctl_chip_name(const std::optional<std::string>& output) {
  if (!output) return "unknown";
  std::string name(trim(replace_invalid_utf8(*output)));
  return name.empty() ? "unknown" : name;
}

std::uint64_t free_disk_from_volumes(const std::vector<Volume>& volumes) {
  std::uint64_t largest = 0;
  for (const auto& volume : volumes) {
    if (volume.mount_point == "/") return volume.available_bytes;
    largest = std::max(largest, volume.available_bytes);
  }
  return largest;
}

}  // namespace tolva
