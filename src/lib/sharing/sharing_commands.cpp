#include "lib/sharing/sharing_commands.hpp"

#include "lib/platform/storage.hpp"
#include "lib/sharing/contribution_settings.hpp"
#include "lib/sharing/control_plane_url.hpp"
#include "lib/sharing/device_identity_commands.hpp"
#include "lib/sharing/host_state_commands.hpp"
#include "lib/sharing/usage.hpp"

namespace tolva {

namespace {

Result<OrderedJson> get_settings(App& app, const Json&) {
  return to_json(load_settings(app.storage));
}

Result<OrderedJson> set_settings(App& app, const Json& args) {
  auto settings =
      TRY(Args("set_settings", args).required("settings", decode_contribution_settings));
  return write_result(save_settings(app.storage, settings));
}

// Off the window's thread: the model bytes are summed over the models folder on every read.
void usage_get(App& app, const Json&, Reply reply) {
  reply(to_json(load_usage(app.storage)));
}

Result<OrderedJson> usage_add_bytes(App& app, const Json& args) {
  auto bytes = TRY(Args("usage_add_bytes", args).required("bytes", decode_u64));
  return write_result(add_usage_bytes(app.storage, bytes));
}

}  // namespace

void add_sharing_commands(CommandTable& table) {
  table.add("get_control_plane_url", [](App&, const Json&) -> Result<OrderedJson> {
    return OrderedJson(control_plane_url());
  });
  table.add("get_settings", get_settings);
  table.add("set_settings", set_settings);
  table.add_async("usage_get", usage_get);
  table.add("usage_add_bytes", usage_add_bytes);
  add_device_commands(table);
  add_host_commands(table);
}

}  // namespace tolva
