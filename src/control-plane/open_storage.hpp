#pragma once

#include <memory>

#include "control-plane/admin_commands.hpp"
#include "control-plane/storage.hpp"

namespace tolva::cp {

// The storage a command line names: the PostgreSQL database of `--database postgresql://…`
// (with `--database-connections N` in its pool), else the SQLite file in `--data DIR`.
Result<std::unique_ptr<Storage>> open_storage(const CommandLine& line);

}  // namespace tolva::cp
