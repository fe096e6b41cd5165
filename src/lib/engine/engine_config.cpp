#include "lib/engine/engine_config.hpp"

#include <algorithm>
#include <string_view>

#include "lib/platform/host_probe.hpp"

namespace tolva {

EngineConfig default_engine_config() {
  EngineConfig c;
  c.engine_build = TOLVA_ENGINE_BUILD;
  // Appended piece by piece: GCC 12 warns falsely about chained literal concatenation here.
  c.engine_archive_url = TOLVA_ENGINE_RELEASE_HOST;
  for (const char* piece :
       {"/ggml-org/llama.cpp/releases/download/", TOLVA_ENGINE_BUILD, "/", TOLVA_ENGINE_ARCHIVE}) {
    c.engine_archive_url += piece;
  }
  c.engine_archive_sha256 = TOLVA_ENGINE_ARCHIVE_SHA256;
  std::string_view servers = TOLVA_ENGINE_SYSTEM_SERVERS;
  while (!servers.empty()) {
    size_t end = servers.find(':');
    if (end == std::string_view::npos) end = servers.size();
    if (end > 0) c.system_servers.emplace_back(servers.substr(0, end));
    servers.remove_prefix(std::min(end + 1, servers.size()));
  }
  c.tiers.assign(MODEL_TIERS.begin(), MODEL_TIERS.end());
  c.total_memory = [] { return total_memory(); };
  return c;
}

std::string engine_base_url(const EngineConfig& config) {
  return "http://127.0.0.1:" + std::to_string(config.port);
}

}  // namespace tolva
