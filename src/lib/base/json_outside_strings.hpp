#pragma once

#include <string_view>

namespace tolva {

// Calls `visit` with each character of `text` that lies outside JSON strings (the quotes that
// open and close a string are not passed), until `visit` answers false. Answers false when it
// was stopped. The text need not be valid JSON, so limits can be checked before parsing.
template <typename Visit>
bool each_char_outside_strings(std::string_view text, Visit&& visit) {
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (!visit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace tolva
