#include "lib/engine/download_progress.hpp"

#include <cstdio>

namespace tolva {

DownloadProgress::DownloadProgress(std::uint64_t expected, std::uint64_t already,
                                   Clock::time_point now)
    : expected_(expected),
      already_(already),
      started_(now),
      last_percent_(expected == 0 ? 0 : already * 100 / expected) {}

std::string DownloadProgress::percent_of_size(std::uint64_t percent) const {
  char size[32];
  std::snprintf(size, sizeof size, "%.1f", static_cast<double>(expected_) / 1e9);
  return std::to_string(percent) + "% of " + size + " GB";
}

std::string DownloadProgress::resuming() const {
  return "resuming at " + percent_of_size(last_percent_);
}

std::optional<std::string> DownloadProgress::on_received(std::uint64_t received,
                                                         Clock::time_point now) {
  if (expected_ == 0) return std::nullopt;
  const std::uint64_t percent = received * 100 / expected_;
  if (percent < last_percent_ + 2) return std::nullopt;
  last_percent_ = percent;
  std::string detail = percent_of_size(percent);
  // Speed over this run only: bytes that were on disk already cost no time now.
  const double seconds = std::chrono::duration<double>(now - started_).count();
  if (seconds > 0 && received > already_) {
    const double per_second = static_cast<double>(received - already_) / seconds;
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.1f", per_second / 1e6);
    detail += std::string(" · ") + speed + " MB/s";
    if (received < expected_) {
      const auto left =
          static_cast<std::int64_t>(static_cast<double>(expected_ - received) / per_second + 0.5);
      detail += " · " + duration_text(std::chrono::seconds(left)) + " left";
    }
  }
  return detail;
}

std::string duration_text(std::chrono::seconds left) {
  const auto s = left.count();
  if (s < 60) return std::to_string(s) + " s";
  const auto minutes = (s + 30) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  char text[32];
  std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(minutes / 60),
                static_cast<long long>(minutes % 60));
  return text;
}

}  // namespace tolva
