#pragma once

#include <filesystem>

namespace tolva {

// Whether a GPU can render for this user: a DRM render node ("renderD…") under `dri_dir` that
// opens for reading and writing. Without one, GL is software (Mesa's llvmpipe) and every
// composited layer is rasterised by the CPU.
bool has_gpu_render_node(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace tolva
