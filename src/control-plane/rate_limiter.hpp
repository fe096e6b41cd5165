#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "lib/base/clock.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp {

// A token bucket per source address: `burst` requests at once, refilled at `per_minute`.
struct RateLimit {
  double burst = 60;
  double per_minute = 600;
};

// Decides whether the holder of a key (an address, a device, a consumer key) may make one more
// request now; an error when the decision could not be made.
class Limiter {
 public:
  virtual ~Limiter() = default;
  virtual Result<bool> check(const std::string& key) = 0;
};

// The buckets in this process: one service alone.
class RateLimiter final : public Limiter {
 public:
  RateLimiter(Clock clock, RateLimit limit, std::size_t max_addresses = 100000);
  // True when `address` may make one more request now.
  bool allow(const std::string& address);
  Result<bool> check(const std::string& key) override { return allow(key); }

 private:
  struct Bucket {
    double tokens;
    std::uint64_t at_ms;
  };
  Clock clock_;
  RateLimit limit_;
  std::size_t max_addresses_;
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tolva::cp
