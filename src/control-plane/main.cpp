// tolva-control-plane: the network's service and its administration commands.
#include <sodium.h>

#include <cstdio>

#include "control-plane/admin_commands.hpp"

// Exit status 2 means the command line could not be parsed or held no command; 1 means that
// libsodium or the command itself failed.
int main(int argc, char** argv) {
  // libsodium returns 1 when it is already initialised, so only a negative value is a failure.
  if (sodium_init() < 0) {
    std::fputs("tolva-control-plane: libsodium failed to start\n", stderr);
    return 1;
  }
  auto line = tolva::cp::parse_command_line(argc, argv);
  if (!line || line->words.empty()) {
    std::fprintf(stderr, "%s%s", line ? "" : (line.error() + "\n").c_str(), tolva::cp::kUsage);
    return 2;
  }
  auto status = tolva::cp::run_command(*line);
  if (!status) {
    std::fprintf(stderr, "tolva-control-plane: %s\n", status.error().c_str());
    return 1;
  }
  return 0;
}
