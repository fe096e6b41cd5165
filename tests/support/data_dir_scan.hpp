#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::testing {

// Every regular file under `dir` (recursively) whose bytes contain `needle`.
std::vector<std::filesystem::path> files_containing(const std::filesystem::path& dir,
                                                    std::string_view needle);

// Path (relative to `dir`) to content of every regular file under `dir`, and "<dir>" for each
// directory, so two snapshots compare equal only when nothing was created, changed or removed.
std::map<std::string, std::string> snapshot_dir(const std::filesystem::path& dir);

// The permission bits of `path` (for example 0600).
unsigned file_mode(const std::filesystem::path& path);

}  // namespace tolva::testing
