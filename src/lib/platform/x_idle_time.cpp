// Kept apart from the other probes: Xlib's macros (Status, Bool, None) clash with ordinary names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

#include "lib/base/c_ptr.hpp"
#include "lib/platform/host_probe_linux.hpp"

namespace tolva::linux_probe {

std::uint64_t x_idle_seconds(const char* display_name) {
  if (!display_name && !std::getenv("DISPLAY")) return 0;
  CPtr<Display, XCloseDisplay> display(XOpenDisplay(display_name));
  if (!display) return 0;
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(display.get(), &event_base, &error_base)) return 0;
  CPtr<XScreenSaverInfo, XFree> info(XScreenSaverAllocInfo());
  if (!info ||
      !XScreenSaverQueryInfo(display.get(), DefaultRootWindow(display.get()), info.get())) {
    return 0;
  }
  return info->idle / 1000;
}

}  // namespace tolva::linux_probe
