#pragma once

#include "lib/core/command_table.hpp"

namespace tolva {

// get_control_plane_url and the device's identity and host commands (sign_message,
// get_device_info, host_state, probe_hardware).
void add_sharing_commands(CommandTable& table);

}  // namespace tolva
