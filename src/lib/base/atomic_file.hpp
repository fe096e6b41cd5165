#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.hpp"

namespace tolva {

enum class FileAccess { Default, OwnerOnly };

// Replaces `path` whole: the content goes to a temporary file in the same directory, is synced,
// gets its permissions and is renamed over the old file, so a crash never leaves half a file.
// Errors are the operating system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         FileAccess access = FileAccess::Default);

// Whether `name` is one of the temporary files `write_file_atomic` makes beside its target.
bool is_stale_temp_name(std::string_view name);

// Removes from `dir` (not recursively) the temporary files a write cut short by a crash left;
// nothing else. Called at start-up, before anything writes. The number removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

// Deleting a file that is not there succeeds.
Status remove_file_if_exists(const std::filesystem::path& path);

// The whole file, or nullopt when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The operating system's description of errno `code`.
std::string os_error_text(int code);

}  // namespace tolva
