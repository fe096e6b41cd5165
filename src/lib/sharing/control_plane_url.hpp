#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolva {

// TOLVA_CONTROL_PLANE_URL exactly as given when it is set and valid UTF-8, else the built-in
// default. Read anew on every call.
std::string control_plane_url();

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace tolva
