#pragma once

#include "lib/core/command_table.hpp"

namespace tolva {

// The commands that read and write the stored records.
void add_state_commands(CommandTable& table);

}  // namespace tolva
