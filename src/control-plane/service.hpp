#pragma once

// What every route reaches: the storage, the dispatcher, the clock, the counters and the rate
// limits. Built once by `serve`; tests build their own.

#include "control-plane/dispatcher.hpp"
#include "control-plane/metrics.hpp"
#include "control-plane/rate_limiter.hpp"
#include "control-plane/storage.hpp"
#include "lib/base/clock.hpp"

namespace tolva::cp {

struct Service {
  Storage& storage;
  Dispatcher& dispatcher;
  Metrics& metrics;
  RateLimiter& register_limit;  // registration is open to anyone
  RateLimiter& request_limit;   // every other request
  Clock clock;
};

}  // namespace tolva::cp
