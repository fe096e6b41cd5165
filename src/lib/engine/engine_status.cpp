#include "lib/engine/engine_status.hpp"
#include "lib/engine/engine_state.hpp"

#include <mutex>

#include "lib/base/app.hpp"

namespace tolva {

OrderedJson to_json(const EngineStatus& s) {
  OrderedJson j = OrderedJson::object();
  j["state"] = s.state;
  if (s.model_id) j["modelId"] = *s.model_id;
  if (s.detail) j["detail"] = *s.detail;
  if (s.base_url) j["baseUrl"] = *s.base_url;
  if (s.api_key) j["apiKey"] = *s.api_key;
  return j;
}

void set_engine_status(App& app, EngineStatus status) {
  OrderedJson payload = to_json(status);
  {
    std::lock_guard lock(app.engine.engine_mutex);
    app.engine.engine = std::move(status);
  }
  app.events.emit("engine-status", payload);
}

bool set_engine_status_if(App& app, const std::function<bool(const EngineStatus&)>& when,
                          EngineStatus status) {
  OrderedJson payload = to_json(status);
  {
    std::lock_guard lock(app.engine.engine_mutex);
    if (!when(app.engine.engine)) return false;
    app.engine.engine = std::move(status);
  }
  app.events.emit("engine-status", payload);
  return true;
}

EngineStatus engine_status(App& app) {
  std::lock_guard lock(app.engine.engine_mutex);
  return app.engine.engine;
}

}  // namespace tolva
