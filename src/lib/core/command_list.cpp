#include "lib/core/command_table.hpp"
#include "lib/core/state_commands.hpp"
#include "lib/engine/engine_commands.hpp"
#include "lib/sharing/sharing_commands.hpp"
#include "mcp/mcp_commands.hpp"

namespace tolva {

CommandTable build_command_table() {
  CommandTable table;
  add_state_commands(table);
  add_engine_commands(table);
  add_sharing_commands(table);
  add_mcp_commands(table);
  return table;
}

}  // namespace tolva
