#pragma once

#include <memory>
#include <string>

#include "control-plane/pg_pool.hpp"
#include "control-plane/storage.hpp"

namespace tolva::cp {

// Connects to the PostgreSQL database at `url` (postgresql://…) through a pool of
// `settings.size` connections and brings its schema up to the newest migration; several
// services may do so at once.
Result<std::unique_ptr<Storage>> open_pg_storage(const std::string& url, pg::PoolSettings settings);

}  // namespace tolva::cp
