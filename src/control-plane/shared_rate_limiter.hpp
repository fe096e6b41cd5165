#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "control-plane/rate_limiter.hpp"
#include "control-plane/storage.hpp"

namespace tolva::cp {

// Token buckets kept in the database, so that every service on it draws from the same bucket
// for a key and a limit holds however many replicas share the traffic. `scope` keeps the
// buckets of different limits apart. About once a minute one call also forgets the buckets
// that have refilled. A key the database refused is refused here, without asking it, until
// its bucket may hold a token again: a flood from one client costs the database nothing more.
class SharedRateLimiter final : public Limiter {
 public:
  SharedRateLimiter(Storage& storage, Clock clock, RateLimit limit, std::string scope,
                    std::size_t max_refused = 100000);
  Result<bool> check(const std::string& key) override;

 private:
  bool refused_here(const std::string& key, std::uint64_t now);
  void remember_refused(const std::string& key, std::uint64_t now);

  Storage& storage_;
  Clock clock_;
  RateLimit limit_;
  std::string scope_;
  std::size_t max_refused_;
  std::atomic<std::uint64_t> next_sweep_ms_{0};
  std::mutex mu_;
  std::unordered_map<std::string, std::uint64_t> refused_until_;
};

}  // namespace tolva::cp
