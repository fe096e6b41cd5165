#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "lib/platform/process.hpp"

namespace tolva {

// A connector's standard error as captured during a connection check.
struct SharedText {
  std::mutex mutex;
  std::string text;
};

// At most this many bytes of the end of a connector's standard error are kept.
inline constexpr size_t kStderrTail = 16 * 1024;

// Reads `err` to its end and then stores the last lines that fit in kStderrTail in `out` in one
// go; invalid UTF-8 keeps nothing.
// `give_up` (a descriptor, or -1) ends the read once it is readable and no data is waiting,
// for processes that escaped the connector's group and still hold the stream.
void drain_stderr(Fd err, SharedText& out, int give_up);

// `error`, then a line feed and the last 6 lines of the captured text when there are any.
std::string with_stderr(std::string_view error, SharedText& captured);

}  // namespace tolva
