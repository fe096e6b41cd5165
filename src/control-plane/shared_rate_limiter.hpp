#pragma once

#include <atomic>
#include <string>

#include "control-plane/rate_limiter.hpp"
#include "control-plane/storage.hpp"

namespace tolva::cp {

// Token buckets kept in the database, so that every service on it draws from the same bucket
// for a key and a limit holds however many replicas share the traffic. `scope` keeps the
// buckets of different limits apart. About once a minute one call also forgets the buckets
// that have refilled.
class SharedRateLimiter final : public Limiter {
 public:
  SharedRateLimiter(Storage& storage, Clock clock, RateLimit limit, std::string scope);
  Result<bool> check(const std::string& key) override;

 private:
  Storage& storage_;
  Clock clock_;
  RateLimit limit_;
  std::string scope_;
  std::atomic<std::uint64_t> next_sweep_ms_{0};
};

}  // namespace tolva::cp
