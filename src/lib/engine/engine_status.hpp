#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/base/json_record.hpp"

namespace tolva {

struct App;

inline constexpr const char* kEngineBaseUrl = "http://127.0.0.1:8317";

// The engine's one shared status. "ready" exactly when `base_url` is present.
struct EngineStatus {
  std::string state = "stopped";
  std::optional<std::string> model_id;
  std::optional<std::string> detail;
  std::optional<std::string> base_url;
  // The key this start gave the server; every request but /health must send it as a bearer
  // token. Present with `base_url`.
  std::optional<std::string> api_key{};

  bool operator==(const EngineStatus&) const = default;
};

OrderedJson to_json(const EngineStatus& status);

// Stores a copy as the current status, then emits "engine-status" with it. Never fails.
void set_engine_status(App& app, EngineStatus status);

// Like `set_engine_status`, but only when the current status satisfies `when`, tested under the
// same lock as the change. Whether it changed.
bool set_engine_status_if(App& app, const std::function<bool(const EngineStatus&)>& when,
                          EngineStatus status);

// A copy of the current status.
EngineStatus engine_status(App& app);

}  // namespace tolva
