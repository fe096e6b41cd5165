#pragma once

#include <string>

#include "lib/base/command_table.hpp"
#include "lib/base/result.hpp"
#include "lib/platform/save_dialog.hpp"

namespace tolva {

// The longest export the page may hand over: far above any store of 100 conversations per
// agent, and still a bound on what one call can make the back end write.
inline constexpr std::size_t kMaxExportBytes = 256u << 20;

// A file name the dialog may suggest: one plain name, no folders, no control characters.
Result<std::string> decode_suggested_name(const Json& j);

// save_export {suggestedName, content} (async): asks `dialog` where to save and writes `content`
// there whole. Answers the path written, or null when the user chose nothing.
void add_export_commands(CommandTable& table, SaveDialog& dialog);

}  // namespace tolva
