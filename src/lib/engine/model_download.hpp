#pragma once

#include <filesystem>

#include "lib/base/result.hpp"
#include "lib/engine/download_progress.hpp"
#include "lib/engine/model_catalog.hpp"

namespace tolva {

struct App;

// "models/Qwen3-8B-Q4_K_M.gguf" -> "models/Qwen3-8B-Q4_K_M.part"
std::filesystem::path partial_path(const std::filesystem::path& model_path);

// Streams the tier's file to its partial file, reporting progress as the engine status, and
// renames it to `model_path` once all of it has arrived, has been checked and is synced to disk.
//
// A download that is cut off or stalls goes on from the partial file's size with a range
// request tied to the first answer's validator (If-Range), also in a later run, through the
// resume record kept beside the partial file. A host that ignores the range, or whose file has
// changed, sends it whole, and the download starts again from the first byte. The finished file
// must match the SHA-256 the host states for it, or else its announced size; one that fails is
// removed and the error says why. Any other failure leaves the partial file to be resumed.
Status download_model(App& app, const std::filesystem::path& model_path, const ModelTier& tier);

}  // namespace tolva
