#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tolva {

// Decides when a download's progress is worth a status, every 2 percentage points at most, and
// words it: "{percent}% of {size} GB", then the speed and the time left once they are known.
class DownloadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `expected` is the whole file's size, or 0 when it is unknown (then nothing is reported);
  // `already` the bytes on disk before this run's first byte; `now` the time of the request.
  DownloadProgress(std::uint64_t expected, std::uint64_t already, Clock::time_point now);

  // Called with the running total after each chunk; the detail to publish, if any.
  std::optional<std::string> on_received(std::uint64_t received, Clock::time_point now);

  // "resuming at 30% of 5.0 GB"
  std::string resuming() const;

 private:
  std::string percent_of_size(std::uint64_t percent) const;

  std::uint64_t expected_;
  std::uint64_t already_;
  Clock::time_point started_;
  std::uint64_t last_percent_;
};

// "4 s", "12 min", "1 h 05 min"
std::string duration_text(std::chrono::seconds left);

}  // namespace tolva
