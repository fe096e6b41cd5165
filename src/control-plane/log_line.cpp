/*
 * Writes timestamped lines to standard error, with one process-wide lock around the write.
 */
#include "control-plane/log_line.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tolva::cp {

void log_line(const std::string& text) {
  static std::mutex mu;
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  // The time was read before this lock, so lines from competing threads may appear slightly out of
  // time order.
  std::lock_guard lock(mu);
  std::fprintf(stderr, "%s.%03dZ %s\n", stamp, static_cast<int>(ms), text.c_str());
}

}  // namespace tolva::cp
