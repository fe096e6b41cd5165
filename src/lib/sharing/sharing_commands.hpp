#pragma once

#include "lib/core/command_table.hpp"

namespace tolva {

// get_control_plane_url, and the sharing side's other commands as they exist.
void add_sharing_commands(CommandTable& table);

}  // namespace tolva
