#pragma once

// The administrator's commands. Each opens the data directory's database, does one thing and
// prints its result on standard output.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/base/result.hpp"

namespace tolva::cp {

struct CommandLine {
  std::vector<std::string> words;              // the command and its positional arguments
  std::map<std::string, std::string> options;  // "--name value"
};

// Splits argv after the program name; an option without a value is an error.
Result<CommandLine> parse_command_line(int argc, char** argv);

// Runs the command; the error is printed by the caller.
Status run_command(const CommandLine& line);

extern const char* const kUsage;

}  // namespace tolva::cp
