#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <thread>

#include "lib/platform/process.hpp"

namespace tolva {

// Calls `on_exit` once, on a thread of its own, as soon as process `pid` ends (the process is
// not reaped: its owner still does that). Dropping the watcher stops it and joins its thread, so
// `on_exit` never runs after that; it must therefore not be dropped from inside `on_exit`.
class ExitWatcher {
 public:
  static std::unique_ptr<ExitWatcher> start(pid_t pid, std::function<void()> on_exit);
  ~ExitWatcher();
  ExitWatcher(const ExitWatcher&) = delete;
  ExitWatcher& operator=(const ExitWatcher&) = delete;

 private:
  ExitWatcher(Fd stop_read, Fd stop_write)
      : stop_read_(std::move(stop_read)), stop_write_(std::move(stop_write)) {}
  void run(pid_t pid, const std::function<void()>& on_exit);

  Fd stop_read_, stop_write_;
  std::thread thread_;
};

}  // namespace tolva
