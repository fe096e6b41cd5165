#pragma once

#include <cstddef>
#include <string_view>

namespace tolva {

// A connector's answer may hold at most about this many JSON values. Each parsed value costs
// far more memory than its text (a 15 MiB line of empty objects grows to gigabytes once
// parsed), so the count is checked on the text before anything is built.
inline constexpr std::size_t kJsonValueLimit = 250000;

// True when `text` holds at most `limit` values, counted from above: one for every array and
// object opened and one after every comma, plus one. Characters inside strings do not count;
// the text need not be valid JSON.
bool json_values_within(std::string_view text, std::size_t limit = kJsonValueLimit);

}  // namespace tolva
