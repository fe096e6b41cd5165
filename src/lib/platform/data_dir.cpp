#include "lib/platform/data_dir.hpp"

#include <cstdlib>
#include <string>

namespace tolva {

Result<std::filesystem::path> app_data_dir(std::string_view identifier, const EnvLookup& env) {
  if (identifier.empty()) return fail("no application identifier");
  // The XDG base directory rules ignore relative values.
  if (const char* xdg = env("XDG_DATA_HOME"); xdg && *xdg == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  const char* home = env("HOME");
  if (!home || *home != '/')
    return fail("neither XDG_DATA_HOME nor HOME is set to an absolute path");
  return std::filesystem::path(home) / ".local" / "share" / identifier;
}

}  // namespace tolva
