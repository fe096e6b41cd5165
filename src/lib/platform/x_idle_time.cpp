// Kept apart from the other probes: Xlib's macros (Status, Bool, None) clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <memory>

#include "lib/platform/host_probe_linux.hpp"

namespace tolva::linux_probe {

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct XFreeDeleter {
  void operator()(void* p) const { XFree(p); }
};

}  // namespace

std::uint64_t x_idle_seconds(const char* display_name) {
  if (!display_name && !std::getenv("DISPLAY")) return 0;
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(display_name));
  if (!display) return 0;
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return 0;
  std::unique_ptr<XScreenSaverInfo, XFreeDeleter> info(XScreenSaverAllocInfo());
  if (!info ||
      !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) {
    return 0;
  }
  return info->idle / 1000;
}

}  // namespace tolva::linux_probe
