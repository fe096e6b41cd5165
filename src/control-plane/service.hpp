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
  Limiter& register_limit;  // per address: registration is open to anyone
  Limiter& request_limit;   // per address: every other request
  Clock clock;
  // Per device for its signed requests, and per consumer key; none when not limited.
  Limiter* device_limit = nullptr;
  Limiter* key_limit = nullptr;
};

}  // namespace tolva::cp
