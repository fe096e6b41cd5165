#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::cp {

// "%41" -> "A"; "+" stays "+" except in form values. Nothing on a bad escape.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space);

// The decoded value of the first `key` in a form-encoded query; nothing when absent or badly
// encoded.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

// The path with each run of slashes made one: an app whose base address ends in "/" asks for
// "//v1/...", and it is the same route.
std::string collapse_slashes(std::string_view path);

// Decimal digits only, at most 16 of them (milliseconds until the year 318857).
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace tolva::cp
