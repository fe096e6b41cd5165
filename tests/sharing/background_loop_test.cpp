#include "lib/sharing/background_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

namespace tolva {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundLoop, RunsStepsUntilTheRuntimeGoes) {
  std::promise<void> third_step;
  std::atomic<int> steps{0};
  {
    Runtime runtime(1, 1);
    start_background_loop(runtime, 0ms, [&] {
      if (++steps == 3) {
        third_step.set_value();
        // A pause the test never waits for: the runtime must still stop at once.
        return std::chrono::milliseconds(std::chrono::hours(1));
      }
      return 0ms;
    });
    third_step.get_future().wait();
  }
  EXPECT_EQ(steps.load(), 3);
}

TEST(BackgroundLoop, RuntimeStopsWhileAStepRuns) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> steps{0};
  std::optional<Runtime> runtime(std::in_place, 1, 1);
  start_background_loop(*runtime, 0ms, [&, released] {
    ++steps;
    started.set_value();
    released.wait();
    return std::chrono::milliseconds(std::chrono::hours(1));
  });
  started.get_future().wait();
  std::thread stopper([&] { runtime.reset(); });
  release.set_value();
  stopper.join();
  // The runtime waited for the running step and then dropped the pending wait.
  EXPECT_EQ(steps.load(), 1);
}

}  // namespace
}  // namespace tolva
