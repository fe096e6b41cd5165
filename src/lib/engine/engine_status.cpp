#include "lib/engine/engine_status.hpp"

#include <mutex>

#include "lib/core/app.hpp"

namespace tolva {

OrderedJson to_json(const EngineStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["state"] = s.state;
  if (s.model_id) j["modelId"] = *s.model_id;
  if (s.detail) j["detail"] = *s.detail;
  if (s.base_url) j["baseUrl"] = *s.base_url;
  return j;
}

void set_engine_status(App& app, EngineStatus status) {
  OrderedJson payload = to_json(status);
  {
    std::lock_guard lock(app.state.engine_mutex);
    app.state.engine = std::move(status);
  }
  app.events.emit("engine-status", payload);
}

EngineStatus engine_status(App& app) {
  std::lock_guard lock(app.state.engine_mutex);
  return app.state.engine;
}

}  // namespace tolva
