#include "lib/core/app_state.hpp"

#include <chrono>

#include "mcp/mcp_manager.hpp"

namespace tolva {

std::uint64_t system_clock_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

AppState::AppState(std::filesystem::path dir, CredentialStore& store, Clock clock)
    : data_dir(std::move(dir)),
      credentials(store),
      now_ms(std::move(clock)),
      connectors(std::make_unique<McpManager>()) {}

AppState::~AppState() = default;

}  // namespace tolva
