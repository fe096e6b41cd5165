#include "control-plane/shared_rate_limiter.hpp"

namespace tolva::cp {

namespace {
constexpr std::uint64_t kSweepEveryMs = 60'000;
}

SharedRateLimiter::SharedRateLimiter(Storage& storage, Clock clock, RateLimit limit,
                                     std::string scope)
    : storage_(storage), clock_(std::move(clock)), limit_(limit), scope_(std::move(scope)) {}

Result<bool> SharedRateLimiter::check(const std::string& key) {
  auto now = clock_();
  auto due = next_sweep_ms_.load();
  // One caller wins the sweep; a failed one is tried again at the next.
  if (now >= due && next_sweep_ms_.compare_exchange_strong(due, now + kSweepEveryMs)) {
    if (!storage_.forget_full_buckets(now)) next_sweep_ms_.store(now);
  }
  return storage_.take_token(scope_ + ":" + key, limit_.burst, limit_.per_minute, now);
}

}  // namespace tolva::cp
