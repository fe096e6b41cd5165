#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/engine/engine_config.hpp"
#include "lib/engine/engine_status.hpp"
#include "lib/platform/credential_store.hpp"
#include "lib/platform/process.hpp"

namespace tolva {

class McpManager;

// Milliseconds since 1970, UTC. Injected so tests can move time.
using Clock = std::function<std::uint64_t()>;
std::uint64_t system_clock_ms();

// The one shared in-memory state of the back end. Each guarded member has its own mutex; no
// lock is held while another is taken, except `engine_starting_mutex` around a short copy of
// the status.
struct AppState {
  AppState(std::filesystem::path data_dir, CredentialStore& credentials,
           Clock clock = system_clock_ms);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path data_dir;
  CredentialStore& credentials;
  const Clock now_ms;

  std::mutex engine_mutex;
  EngineStatus engine;

  std::mutex engine_child_mutex;
  std::optional<ChildProcess> engine_child;

  std::mutex engine_starting_mutex;
  bool engine_starting = false;

  // Download addresses, pinned digest, port and health-poll timing; tests replace it.
  EngineConfig engine_config = default_engine_config();

  std::unique_ptr<McpManager> connectors;

  // Held for every read-modify-write of "schedules.json".
  std::mutex schedules_lock;
  // Held from reading the device key to storing a new one.
  std::mutex device_key_lock;
};

}  // namespace tolva
