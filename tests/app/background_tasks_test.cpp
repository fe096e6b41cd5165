#include "lib/app/background_tasks.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "lib/base/atomic_file.hpp"
#include "support/control_plane_stand_in.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

// The environment variable is read once when the heartbeat task starts.
class ControlPlaneUrlOverride {
 public:
  explicit ControlPlaneUrlOverride(const std::string& url) {
    ::setenv("TOLVA_CONTROL_PLANE_URL", url.c_str(), 1);
  }
  ~ControlPlaneUrlOverride() { ::unsetenv("TOLVA_CONTROL_PLANE_URL"); }
};

TEST(BackgroundTasks, HeartbeatStartsAtOnceAndStopsWithTheRuntime) {
  auto cp = testing::ControlPlaneStandIn::start();
  ASSERT_TRUE(cp);
  testing::MemoryCredentials store;
  testing::TestApp t(store);
  {
    ControlPlaneUrlOverride url(cp->url());
    Runtime runtime(1, 2);
    App app{t.state, t.events, runtime};
    start_background_tasks(app);

    Json state = cp->wait_for_heartbeats(1);
    ASSERT_EQ(state["heartbeats"].size(), 1u);
    EXPECT_TRUE(state["heartbeats"][0]["verified"]);
    EXPECT_EQ(read_file(t.file("device.id")), state["heartbeats"][0]["body"]["deviceId"]);
  }
  // The schedule timer's first tick is 30 seconds away; nothing fired before the runtime went.
  EXPECT_TRUE(t.events.take().empty());
}

}  // namespace
}  // namespace tolva
