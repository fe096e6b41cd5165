#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tolva {

// How often a page whose process ended may be loaded again: at most `limit` times within any
// `window_ms`, so a page that takes its process down as it loads does not spin.
class ReloadBudget {
 public:
  ReloadBudget(std::size_t limit, std::uint64_t window_ms) : limit_(limit), window_ms_(window_ms) {}

  // True, and counted, when another load is allowed at `now_ms`.
  bool take(std::uint64_t now_ms);

 private:
  std::size_t limit_;
  std::uint64_t window_ms_;
  std::deque<std::uint64_t> recent_;
};

}  // namespace tolva
