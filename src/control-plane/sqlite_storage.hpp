#pragma once

#include <filesystem>
#include <memory>

#include "control-plane/storage.hpp"

namespace tolva::cp {

// Opens (creating when missing) "control-plane.sqlite3" in `data_dir`, in WAL mode, and brings
// its schema up to the newest migration.
Result<std::unique_ptr<Storage>> open_sqlite_storage(const std::filesystem::path& data_dir);

}  // namespace tolva::cp
