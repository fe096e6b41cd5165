#pragma once

#include <string>

namespace tolva::cp {

// One line on standard error, after the UTC time. Lines from several threads never interleave.
void log_line(const std::string& text);

}  // namespace tolva::cp
