#include "lib/base/json_depth.hpp"

#include "lib/base/json_outside_strings.hpp"

namespace tolva {

bool json_depth_within(std::string_view text, int limit) {
  int depth = 0;
  return each_char_outside_strings(text, [&](char c) {
    if (c == '[' || c == '{') return ++depth <= limit;
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return true;
  });
}

std::string json_too_deep_text(int limit) {
  return "JSON nested deeper than " + std::to_string(limit) + " levels";
}

}  // namespace tolva
