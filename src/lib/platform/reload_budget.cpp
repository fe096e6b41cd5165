#include "lib/platform/reload_budget.hpp"

namespace tolva {

bool ReloadBudget::take(std::uint64_t now_ms) {
  while (!recent_.empty() && now_ms - recent_.front() >= window_ms_) recent_.pop_front();
  if (recent_.size() >= limit_) return false;
  recent_.push_back(now_ms);
  return true;
}

}  // namespace tolva
