#include "lib/connectors/json_size.hpp"

namespace tolva {

bool json_values_within(std::string_view text, std::size_t limit) {
  std::size_t values = 1;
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
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{' || c == ',') {
      if (++values > limit) return false;
    }
  }
  return true;
}

}  // namespace tolva
