#include "lib/platform/exit_watcher.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <future>
#include <variant>

#include "lib/platform/process.hpp"

namespace tolva {
namespace {

ChildProcess start_sleeper() {
  SpawnSpec spec;
  spec.program = "sleep";
  spec.args = {"600"};
  auto spawned = spawn(spec);
  EXPECT_TRUE(std::holds_alternative<ChildProcess>(spawned));
  return std::move(std::get<ChildProcess>(spawned));
}

TEST(ExitWatcher, ReportsTheEndOnceAndLeavesTheReapingToTheOwner) {
  ChildProcess child = start_sleeper();
  std::promise<void> ended;
  std::atomic<int> calls{0};
  auto watcher = ExitWatcher::start(child.pid(), [&] {
    if (calls++ == 0) ended.set_value();
  });
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(child.signal(SIGKILL).ok());
  // Bounded only so that a broken watcher fails instead of hanging.
  ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  watcher.reset();
  EXPECT_EQ(calls.load(), 1);
  // Not reaped by the watcher: the owner still gets the wait status.
  auto status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

TEST(ExitWatcher, ADroppedWatcherNeverCalls) {
  ChildProcess child = start_sleeper();
  std::atomic<int> calls{0};
  auto watcher = ExitWatcher::start(child.pid(), [&] { ++calls; });
  ASSERT_TRUE(watcher);
  watcher.reset();
  ASSERT_TRUE(child.signal(SIGKILL).ok());
  ASSERT_TRUE(child.wait());
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace tolva
