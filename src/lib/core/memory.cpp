#include "lib/core/memory.hpp"

#include "lib/core/atomic_file.hpp"
#include "lib/core/utf8.hpp"

namespace tolva {

std::string load_memory(const AppState& state) {
  auto text = read_file(state.data_dir / kMemoryFile);
  if (!text || !is_valid_utf8(*text)) return {};
  return std::move(*text);
}

Status save_memory(const AppState& state, std::string_view content) {
  return write_file_atomic(state.data_dir / kMemoryFile, content);
}

}  // namespace tolva
