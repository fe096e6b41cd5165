#include "lib/app/startup.hpp"

#include <system_error>
#include <utility>

#include "lib/app/background_tasks.hpp"
#include "lib/app/exit_handler.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/engine/model_bytes.hpp"

namespace tolva {

Result<std::filesystem::path> prepare_data_dir(const Result<std::filesystem::path>& located) {
  if (!located) return fail("no app data dir: " + located.error());
  std::error_code ec;
  std::filesystem::create_directories(*located, ec);
  if (ec) return fail("create app data dir: " + ec.message());
  // create_directories succeeds quietly when a non-directory of that name exists.
  if (!std::filesystem::is_directory(*located, ec)) {
    return fail("create app data dir: " +
                std::make_error_code(std::errc::not_a_directory).message());
  }
  // A crash in the middle of a write leaves its temporary file; nothing else will ever remove it.
  (void)remove_stale_temp_files(*located);
  (void)remove_stale_temp_files(*located / kModelsDir);
  return *located;
}

Backend::Backend(std::filesystem::path data_dir, CredentialStore& credentials, EventSink& events,
                 CommandTable commands)
    : state_(std::move(data_dir), credentials),
      app_{state_, events, runtime_},
      commands_(std::move(commands)) {}

void Backend::start_background_tasks() {
  tolva::start_background_tasks(app_);
}

void Backend::exit() {
  kill_engine_at_exit(state_);
}

}  // namespace tolva
