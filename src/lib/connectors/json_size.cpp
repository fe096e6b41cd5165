#include "lib/connectors/json_size.hpp"

#include "lib/base/json_outside_strings.hpp"

namespace tolva {

bool json_values_within(std::string_view text, std::size_t limit) {
  std::size_t values = 1;
  return each_char_outside_strings(
      text, [&](char c) { return (c != '[' && c != '{' && c != ',') || ++values <= limit; });
}

}  // namespace tolva
