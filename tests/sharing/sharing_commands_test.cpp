#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>

#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// The settings are stored as given; the GPU share is clamped only where it is used.
TEST(StateCommands, SettingsRoundTripUnclamped) {
  testing::MemoryCredentials store;
  TestApp t(store);
  Json settings = {{"shareCompute", false}, {"onlyWhilePluggedIn", false},
                   {"onlyWhileIdle", true}, {"maxGpuPercent", 4294967295u},
                   {"maxStorageBytes", 0},  {"maxMonthlyBandwidthBytes", 12},
                   {"paused", true}};
  ASSERT_TRUE(t.call("set_settings", {{"settings", settings}}).ok());
  EXPECT_EQ(Json::parse(compact_text(*t.call("get_settings"))), settings);
}

// The network node asks for the host state and the usage before its jobs; the probes and the
// walk over the models folder must not hold the window's thread meanwhile.
TEST(StateCommands, HostStateAndUsageAnswerOffTheCallersThread) {
  testing::MemoryCredentials store;
  TestApp t(store);
  for (const char* name : {"host_state", "usage_get"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(t.commands.kind(name), CommandKind::Async);
    std::promise<std::pair<std::thread::id, Result<OrderedJson>>> answer;
    auto answered = answer.get_future();
    ASSERT_TRUE(t.commands.dispatch(t.app, name, Json::object(), [&](Result<OrderedJson> r) {
      answer.set_value({std::this_thread::get_id(), std::move(r)});
    }));
    auto [thread, result] = answered.get();
    EXPECT_NE(thread, std::this_thread::get_id());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->is_object());
  }
}

}  // namespace
}  // namespace tolva
