#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "lib/platform/host_probe_linux.hpp"

// Last: Xlib's macros clash with ordinary names.
#include <X11/Xlib.h>

namespace tolva {
namespace {

TEST(LinuxHostProbe, IdleWithoutADisplayIsZero) {
  EXPECT_EQ(linux_probe::x_idle_seconds(":4711"), 0u);
}

TEST(LinuxHostProbe, IdleOnARealDisplayRestartsWithInput) {
  const char* name = std::getenv("DISPLAY");
  if (!name) GTEST_SKIP() << "no X display";
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name), XCloseDisplay);
  ASSERT_TRUE(display);
  // Resetting the screen saver counts as activity, as a key press would.
  XResetScreenSaver(display.get());
  XSync(display.get(), False);
  EXPECT_LT(linux_probe::x_idle_seconds(name), 5u);
}

}  // namespace
}  // namespace tolva
