#pragma once

#include <filesystem>

#include "lib/core/app.hpp"
#include "lib/core/command_table.hpp"
#include "lib/core/result.hpp"

namespace tolva {

// Creates the data directory found by the platform, with its parents. The error is the fatal
// start-up message: "no app data dir: ..." or "create app data dir: ...".
Result<std::filesystem::path> prepare_data_dir(const Result<std::filesystem::path>& located);

// Everything one run of the back end shares: the state, the runtime, the application handle and
// the command table. Built by the setup step once the data directory exists.
class Backend {
 public:
  Backend(std::filesystem::path data_dir, CredentialStore& credentials, EventSink& events,
          CommandTable commands);
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  App& app() { return app_; }
  AppState& state() { return state_; }
  const CommandTable& commands() const { return commands_; }

  // Starts heartbeat_loop and schedule_loop; they run until the process ends.
  void start_background_tasks();
  // The exit handler: kills the engine process, if one runs.
  void exit();

 private:
  AppState state_;
  Runtime runtime_;
  App app_;
  CommandTable commands_;
};

}  // namespace tolva
