#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "lib/base/c_ptr.hpp"

namespace tolva {

using AsyncResultPtr = CPtr<GAsyncResult, g_object_unref>;

// Starts one asynchronous GIO-style call, which reports to `callback` with `data` and stops
// early when `cancellable` is cancelled.
using StartGlibCall =
    std::function<void(GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)>;

struct GlibCallOutcome {
  AsyncResultPtr result;  // null when the call ran out of time
  bool expired = false;   // the limit passed, even if the call answered its cancellation
};

// Runs one asynchronous GLib call in a private main context of the calling thread, so that its
// time can be bounded however busy the application's main loop is: after `limit` the call is
// cancelled (an open unlock prompt is then dismissed), and when even that gets no answer within
// another `limit`, it is left behind.
GlibCallOutcome glib_call_with_deadline(std::chrono::milliseconds limit,
                                        const StartGlibCall& start);

}  // namespace tolva
