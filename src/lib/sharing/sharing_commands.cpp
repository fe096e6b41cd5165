#include "lib/sharing/sharing_commands.hpp"

#include "lib/core/device_identity_commands.hpp"
#include "lib/engine/host_state_commands.hpp"
#include "lib/sharing/control_plane_url.hpp"

namespace tolva {

void add_sharing_commands(CommandTable& table) {
  table.add("get_control_plane_url", [](App&, const Json&) -> Result<OrderedJson> {
    return OrderedJson(control_plane_url());
  });
  add_device_commands(table);
  add_host_commands(table);
}

}  // namespace tolva
