#include "control-plane/rate_limiter.hpp"

#include <algorithm>

namespace tolva::cp {

RateLimiter::RateLimiter(Clock clock, RateLimit limit, std::size_t max_addresses)
    : clock_(std::move(clock)), limit_(limit), max_addresses_(max_addresses) {}

bool RateLimiter::allow(const std::string& address) {
  auto now = clock_();
  std::lock_guard lock(mu_);
  auto refilled = [&](const Bucket& b) {
    double minutes = now > b.at_ms ? static_cast<double>(now - b.at_ms) / 60000.0 : 0.0;
    return std::min(limit_.burst, b.tokens + minutes * limit_.per_minute);
  };
  auto it = buckets_.find(address);
  if (it == buckets_.end()) {
    // A flood of new addresses must not grow the table without bound: full buckets carry no
    // information and go first; if none is full, the newcomer is refused.
    if (buckets_.size() >= max_addresses_) {
      for (auto b = buckets_.begin(); b != buckets_.end();)
        b = refilled(b->second) >= limit_.burst ? buckets_.erase(b) : std::next(b);
      if (buckets_.size() >= max_addresses_) return false;
    }
    it = buckets_.emplace(address, Bucket{limit_.burst, now}).first;
  }
  Bucket& b = it->second;
  b.tokens = refilled(b);
  b.at_ms = std::max(b.at_ms, now);
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

}  // namespace tolva::cp
