#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/engine/engine_config.hpp"
#include "lib/engine/engine_status.hpp"
#include "lib/platform/exit_watcher.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

// The engine's part of the application state. Each guarded member has its own mutex; no lock is
// held while another is taken, except `engine_starting_mutex` around a short copy of the status.
struct EngineState {
  std::mutex engine_mutex;
  EngineStatus engine;

  std::mutex engine_child_mutex;
  std::optional<ChildProcess> engine_child;

  std::mutex engine_starting_mutex;
  bool engine_starting = false;

  // Download addresses, pinned digest, port and health-poll timing; tests replace it.
  EngineConfig engine_config = default_engine_config();

  // The owner's GPU share in percent, read at each start; the application keeps the setting.
  std::function<std::uint32_t()> max_gpu_percent;

  // Watches the ready engine's process, so that its end takes the status out of "ready" at once.
  // Last, so that it is stopped before the members its callback touches go.
  std::mutex engine_watch_mutex;
  std::unique_ptr<ExitWatcher> engine_watch;
};

}  // namespace tolva
