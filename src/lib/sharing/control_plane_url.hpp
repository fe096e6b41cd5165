#pragma once

#include <string>

namespace tolva {

// TOLVA_CONTROL_PLANE_URL exactly as given when it is set and valid UTF-8, else the built-in
// default. Read anew on every call.
std::string control_plane_url();

}  // namespace tolva
