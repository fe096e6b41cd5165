#pragma once

#include "control-plane/admin_commands.hpp"

namespace tolva::cp {

// `serve --data DIR --listen HOST:PORT`: prints "listening http://HOST:PORT" once it accepts
// connections (with the real port when PORT is 0) and serves until SIGINT or SIGTERM.
Status serve(const CommandLine& line);

}  // namespace tolva::cp
