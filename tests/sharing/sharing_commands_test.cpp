#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolva
