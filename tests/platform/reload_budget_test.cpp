#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/platform/reload_budget.hpp"

namespace tolva {
namespace {

TEST(ReloadBudget, AllowsLimitLoadsPerWindow) {
  struct Step {
    std::uint64_t at_ms;
    bool allowed;
  };
  // Three loads a minute.
  const std::vector<Step> steps = {
      {0, true},       // first crash
      {1000, true},    //
      {2000, true},    // the third in the minute
      {3000, false},   // a fourth is refused ...
      {59999, false},  // ... until the first is a minute old
      {60000, true},   // the first has left the window
      {60001, false},  // the second and third have not
      {200000, true},  // much later: all have left
      {200001, true},  //
  };
  ReloadBudget budget(3, 60000);
  for (const auto& step : steps) EXPECT_EQ(budget.take(step.at_ms), step.allowed) << step.at_ms;
}

TEST(ReloadBudget, ARefusedLoadIsNotCounted) {
  ReloadBudget budget(1, 1000);
  EXPECT_TRUE(budget.take(0));
  for (std::uint64_t t = 1; t < 1000; t += 100) EXPECT_FALSE(budget.take(t));
  // Refusals kept no place in the window, so it frees a second after the one load.
  EXPECT_TRUE(budget.take(1000));
}

}  // namespace
}  // namespace tolva
