#pragma once

#include <string>
#include <string_view>

#include "lib/core/app_state.hpp"
#include "lib/core/result.hpp"

namespace tolva {

inline constexpr const char* kMemoryFile = "memory.md";

// The assistant's lasting memory as stored; empty when missing, unreadable or not UTF-8.
std::string load_memory(const AppState& state);
// Replaces the memory with `content` exactly.
Status save_memory(const AppState& state, std::string_view content);

}  // namespace tolva
