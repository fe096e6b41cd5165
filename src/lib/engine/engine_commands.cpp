#include "lib/engine/engine_commands.hpp"

#include "lib/engine/engine_status.hpp"

namespace tolva {

void add_engine_commands(CommandTable& table) {
  table.add("engine_status",
            [](App& app, const Json&) -> Result<OrderedJson> { return to_json(engine_status(app)); });
}

}  // namespace tolva
