#include "lib/sharing/host_state_commands.hpp"

#include "lib/platform/host_probe.hpp"
#include "lib/platform/host_state.hpp"

namespace tolva {

void add_host_commands(CommandTable& table) {
  // The probes open a display connection and walk the mounted volumes: off the window's thread,
  // so that a page asking often never stalls the window.
  table.add_async("host_state",
                  [](App&, const Json&, Reply reply) { reply(to_json(host_state_now())); });
  table.add("probe_hardware", [](App&, const Json&) -> Result<OrderedJson> {
    return to_json(HardwareProbe{chip_name(), total_memory(), std::string(platform_name())});
  });
}

}  // namespace tolva
