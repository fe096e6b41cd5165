#include "lib/platform/gpu_render_node.hpp"

#include <fcntl.h>

#include <system_error>

#include "lib/platform/process.hpp"

namespace tolva {

bool has_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(dri_dir, ec);
  if (ec) return false;
  for (const auto& entry : entries) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    Fd node(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (node.valid()) return true;
  }
  return false;
}

}  // namespace tolva
