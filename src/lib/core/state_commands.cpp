#include "lib/core/state_commands.hpp"

namespace tolva {

void add_state_commands(CommandTable& table) { (void)table; }

}  // namespace tolva
