#include "lib/engine/engine_start.hpp"
#include "lib/platform/storage.hpp"

#include <sodium.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <variant>

#include "lib/base/app.hpp"
#include "lib/engine/engine_install.hpp"
#include "lib/engine/engine_state.hpp"
#include "lib/engine/model_bytes.hpp"
#include "lib/engine/model_download.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

namespace {

// Swaps the new server into its slot; an earlier one (say, left from a start that timed out) is
// killed so that only one server holds the port.
void replace_engine_child(EngineState& state, ChildProcess child) {
  std::optional<ChildProcess> earlier;
  {
    std::lock_guard lock(state.engine_child_mutex);
    if (state.engine_child) earlier.emplace(std::move(*state.engine_child));
    state.engine_child.reset();
    state.engine_child.emplace(std::move(child));
  }
  if (earlier) (void)earlier->signal(SIGKILL);
  // Dropping `earlier` reaps it.
}

// Whether the server this start spawned (process `pid`) is still in its slot and running.
bool own_child_runs(EngineState& state, pid_t pid) {
  std::lock_guard lock(state.engine_child_mutex);
  if (!state.engine_child || state.engine_child->pid() != pid) return false;
  return !state.engine_child->try_wait().has_value();
}

// Polls /health while our own child runs: any other process answering on the port must never
// count as our engine.
Status wait_until_healthy(EngineState& state, pid_t pid, const std::string& base_url) {
  const EngineConfig& config = state.engine_config;
  HttpRequest health;
  health.url = base_url + "/health";
  health.timeout = config.health_request_timeout;
  for (unsigned attempt = 0; attempt < config.health_attempts; ++attempt) {
    std::this_thread::sleep_for(config.health_interval);
    if (!own_child_runs(state, pid)) return fail("llama-server exited before it was ready");
    auto answer = http_request(health);
    if (answer && answer->status() >= 200 && answer->status() <= 299) {
      // The answer may have come from another process if ours ended meanwhile.
      if (!own_child_runs(state, pid)) return fail("llama-server exited before it was ready");
      return {};
    }
  }
  return fail("engine did not become healthy in time");
}

// "exit status 1", "signal 9"
std::string wait_status_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Runs on the watcher's thread once the engine `pid` served with `api_key` has ended. Its
// address may be taken by any other local program from now on, so its "ready" status must go.
void on_engine_exit(App& app, pid_t pid, const std::string& api_key) {
  std::optional<ChildProcess> ended;
  {
    std::lock_guard lock(app.engine.engine_child_mutex);
    if (app.engine.engine_child && app.engine.engine_child->pid() == pid) {
      ended.emplace(std::move(*app.engine.engine_child));
      app.engine.engine_child.reset();
    }
  }
  std::string detail = "llama-server stopped unexpectedly";
  if (ended) {
    if (auto status = ended->try_wait()) detail += " (" + wait_status_text(*status) + ")";
  }
  detail += "; try again to restart it";
  (void)set_engine_status_if(
      app, [&](const EngineStatus& s) { return s.state == "ready" && s.api_key == api_key; },
      EngineStatus{"error", std::nullopt, detail, std::nullopt});
}

// Starts watching the engine now in its slot, which the "ready" status just published names.
void watch_engine(App& app, const std::string& api_key) {
  pid_t pid = -1;
  {
    std::lock_guard lock(app.engine.engine_child_mutex);
    if (app.engine.engine_child) pid = app.engine.engine_child->pid();
  }
  std::unique_ptr<ExitWatcher> watcher;
  if (pid > 0) {
    watcher = ExitWatcher::start(pid, [&app, pid, api_key] { on_engine_exit(app, pid, api_key); });
  }
  {
    std::lock_guard lock(app.engine.engine_watch_mutex);
    std::swap(watcher, app.engine.engine_watch);
  }
  // The earlier watcher is stopped here, outside the lock.
}

// 32 random bytes as hex, new for every start.
std::string random_api_key() {
  if (::sodium_init() < 0) std::abort();
  unsigned char bytes[32];
  ::randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  ::sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

std::uint32_t gpu_layers(std::uint32_t max_gpu_percent) {
  std::uint32_t p = std::min<std::uint32_t>(max_gpu_percent, 100);
  return std::max<std::uint32_t>(p * 99 / 100, 8);
}

Result<EngineStatus> start_engine_inner(App& app) {
  const EngineConfig& config = app.engine.engine_config;
  const ModelTier& tier = select_tier(config.tiers, config.total_memory());
  const std::string layers = std::to_string(gpu_layers(app.engine.max_gpu_percent()));

  const auto models = app.storage.data_dir / kModelsDir;
  std::error_code ec;
  std::filesystem::create_directories(models, ec);
  if (ec) return fail(ec.message());
  const auto model_path = models / tier.file_name;

  const auto server = TRY(ensure_llama_server(app));

  if (!std::filesystem::exists(model_path, ec)) {
    set_engine_status(
        app, EngineStatus{"downloading", tier.model_id, "starting download", std::nullopt});
    TRY(download_model(app, model_path, tier));
  }

  set_engine_status(app, EngineStatus{"starting", tier.model_id, std::nullopt, std::nullopt});

  SpawnSpec spec;
  spec.program = server.native();
  spec.args = {"-m",      model_path.native(),
               "--host",  "127.0.0.1",
               "--port",  std::to_string(config.port),
               "-ngl",    layers,
               "-c",      "8192",
               "--jinja", "--no-webui"};
  // Through the environment: the command line is readable by every local user.
  const std::string api_key = random_api_key();
  spec.env = {{"LLAMA_API_KEY", api_key}};
  spec.in = StdioMode::Inherit;
  spec.out = StdioMode::Null;
  spec.err = StdioMode::Null;
  auto spawned = spawn(spec);
  if (auto* e = std::get_if<SpawnError>(&spawned)) {
    return fail("failed to start llama-server: " + e->text);
  }
  const pid_t pid = std::get<ChildProcess>(spawned).pid();
  replace_engine_child(app.engine, std::move(std::get<ChildProcess>(spawned)));

  const std::string base_url = engine_base_url(config);
  // A server that never answers stays in its slot; the next start or the exit replaces it.
  TRY(wait_until_healthy(app.engine, pid, base_url));
  return EngineStatus{"ready", tier.model_id, std::nullopt, base_url, api_key};
}

Result<EngineStatus> start_engine(App& app) {
  {
    std::lock_guard lock(app.engine.engine_starting_mutex);
    EngineStatus current = engine_status(app);
    if (app.engine.engine_starting || current.state == "ready") return current;
    app.engine.engine_starting = true;
  }
  auto result = start_engine_inner(app);
  {
    std::lock_guard lock(app.engine.engine_starting_mutex);
    app.engine.engine_starting = false;
  }
  if (!result) {
    set_engine_status(app, EngineStatus{"error", std::nullopt, result.error(), std::nullopt});
    return result;
  }
  set_engine_status(app, *result);
  watch_engine(app, result->api_key.value_or(""));
  return result;
}

}  // namespace tolva
