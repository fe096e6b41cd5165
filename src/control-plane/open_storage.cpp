/*
 * Picks the storage backend from the command line and opens it. `--database` wins when both
 * options are given, and `--data` is then not looked at; `--database-connections` is read only
 * together with `--database`.
 */
#include "control-plane/open_storage.hpp"

#include "control-plane/pg_storage.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/sqlite_storage.hpp"

namespace tolva::cp {

Result<std::unique_ptr<Storage>> open_storage(const CommandLine& line) {
  auto database = line.options.find("database");
  if (database != line.options.end()) {
    const auto& url = database->second;
    // rfind with position 0 can match only at the start, so this tests for a prefix without
    // searching the whole text.
    if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0)
      return fail("--database needs a postgresql:// URL");
    pg::PoolSettings settings;
    if (auto n = line.options.find("database-connections"); n != line.options.end()) {
      auto v = parse_decimal(n->second);
      // Zero has to be refused because a pool of size 0 could never open a connection, and each
      // use would wait until its timeout. 256 passes, 257 does not; without the option the default
      // of PoolSettings stays.
      if (!v || *v == 0 || *v > 256)
        return fail("--database-connections needs a whole number from 1 to 256");
      settings.size = *v;
    }
    return open_pg_storage(url, settings);
  }
  auto data = line.options.find("data");
  if (data == line.options.end()) return fail("--data DIR or --database URL is needed");
  return open_sqlite_storage(data->second);
}

}  // namespace tolva::cp
