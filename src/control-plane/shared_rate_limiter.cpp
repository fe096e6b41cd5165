#include "control-plane/shared_rate_limiter.hpp"

namespace tolva::cp {

namespace {
constexpr std::uint64_t kSweepEveryMs = 60'000;
}

SharedRateLimiter::SharedRateLimiter(Storage& storage, Clock clock, RateLimit limit,
                                     std::string scope, std::size_t max_refused)
    : storage_(storage),
      clock_(std::move(clock)),
      limit_(limit),
      scope_(std::move(scope)),
      max_refused_(max_refused) {}

bool SharedRateLimiter::refused_here(const std::string& key, std::uint64_t now) {
  std::lock_guard lock(mu_);
  auto it = refused_until_.find(key);
  if (it == refused_until_.end()) return false;
  if (now < it->second) return true;
  refused_until_.erase(it);
  return false;
}

void SharedRateLimiter::remember_refused(const std::string& key, std::uint64_t now) {
  // An empty bucket holds less than one token: one token's refill brings it back to one.
  auto until = now + static_cast<std::uint64_t>(60000.0 / limit_.per_minute);
  std::lock_guard lock(mu_);
  if (refused_until_.size() >= max_refused_) {
    for (auto it = refused_until_.begin(); it != refused_until_.end();)
      it = it->second <= now ? refused_until_.erase(it) : std::next(it);
    // Still full: this key is asked of the database next time, as without the memory.
    if (refused_until_.size() >= max_refused_) return;
  }
  refused_until_[key] = until;
}

Result<bool> SharedRateLimiter::check(const std::string& key) {
  auto now = clock_();
  if (refused_here(key, now)) return false;
  auto due = next_sweep_ms_.load();
  // One caller wins the sweep; a failed one is tried again at the next.
  if (now >= due && next_sweep_ms_.compare_exchange_strong(due, now + kSweepEveryMs)) {
    if (!storage_.forget_full_buckets(now)) next_sweep_ms_.store(now);
  }
  auto taken = TRY(storage_.take_token(scope_ + ":" + key, limit_.burst, limit_.per_minute, now));
  if (!taken) remember_refused(key, now);
  return taken;
}

}  // namespace tolva::cp
