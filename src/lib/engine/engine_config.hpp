#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/engine/model_catalog.hpp"

namespace tolva {

// Everything about the engine that is fixed when the program is built: where the engine and the
// models come from, the pinned digest, the server's port and how long to wait for it. Tests
// replace it in-process; the shipped program only ever uses `default_engine_config()`.
struct EngineConfig {
  // The llama.cpp build fetched when no server is found; named in the install status.
  std::string engine_build;
  std::string engine_archive_url;
  // Lower-case hex SHA-256 of the archive. Empty means none is pinned: the download is refused.
  std::string engine_archive_sha256;
  // Looked up in the environment for a server chosen by the user.
  std::string server_env_var = "TOLVA_LLAMA_SERVER";
  // Fixed places a server may already be installed, after the data directory's own.
  std::vector<std::filesystem::path> system_servers;

  std::vector<ModelTier> tiers;
  // Total physical memory, read afresh at each start.
  std::function<std::uint64_t()> total_memory;

  int port = 8317;
  unsigned health_attempts = 240;
  std::chrono::milliseconds health_interval{500};
  // A single health check that hangs must not hold the start forever.
  std::chrono::milliseconds health_request_timeout{5000};
  // A download that moves no byte for this long fails instead of holding the start for ever.
  std::chrono::seconds download_stall_limit{60};
  // A model download cut off goes on with a range request after this pause; it gives up after
  // this many attempts in a row that added nothing.
  std::chrono::milliseconds download_retry_pause{2000};
  unsigned download_attempts = 4;
  // However much each adds, a host that keeps cutting the connection is given up on after this
  // many requests for one file.
  unsigned download_max_requests = 1000;
  // The time for the download's speed and time left.
  std::function<std::chrono::steady_clock::time_point()> download_clock = [] {
    return std::chrono::steady_clock::now();
  };
};

EngineConfig default_engine_config();

// "http://127.0.0.1:{port}"
std::string engine_base_url(const EngineConfig& config);

}  // namespace tolva
