#include "lib/app/exit_handler.hpp"

#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tolva {

void kill_engine_at_exit(AppState& state) {
  // The engine's end is expected now: nothing may report it as a failure.
  std::unique_ptr<ExitWatcher> watch;
  {
    std::lock_guard lock(state.engine_watch_mutex);
    std::swap(watch, state.engine_watch);
  }
  watch.reset();
  std::optional<ChildProcess> engine;
  {
    std::lock_guard lock(state.engine_child_mutex);
    if (state.engine_child) {
      engine.emplace(std::move(*state.engine_child));
      state.engine_child.reset();
    }
  }
  if (!engine) return;
  // A child that already ended cannot be signalled; that is fine at exit.
  (void)engine->signal(SIGKILL);
  engine->close_pipes();
  // Reaping would wait for the child; the process is ending anyway.
  engine->detach();
}

}  // namespace tolva
