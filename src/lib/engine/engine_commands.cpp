#include "lib/engine/engine_commands.hpp"

#include "lib/engine/engine_start.hpp"
#include "lib/engine/engine_status.hpp"

namespace tolva {

void add_engine_commands(CommandTable& table) {
  table.add("engine_status", [](App& app, const Json&) -> Result<OrderedJson> {
    return to_json(engine_status(app));
  });
  table.add_async("start_engine", [](App& app, const Json&, Reply reply) {
    auto status = start_engine(app);
    if (!status) {
      reply(std::move(status).take_error());
      return;
    }
    reply(to_json(*status));
  });
}

}  // namespace tolva
