#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>

namespace tolva::gtk {

// The one way the run ends. The page first gets its "tolva:before-exit" event, so a change it
// has not saved yet is written; a page that does not answer within `wait` is not waited for.
class ExitGate {
 public:
  ExitGate(WebKitWebView* view, std::chrono::milliseconds wait);
  ~ExitGate();
  ExitGate(const ExitGate&) = delete;
  ExitGate& operator=(const ExitGate&) = delete;

  // Starts the end of the run; later calls do nothing. Once the page has answered or the wait
  // is over, the view's window is closed, which ends the event loop.
  void request();

 private:
  static void on_page_done(GObject* source, GAsyncResult* result, gpointer self);
  static gboolean on_wait_over(gpointer self);
  void finish();

  WebKitWebView* view_;
  std::chrono::milliseconds wait_;
  bool requested_ = false;
  bool finished_ = false;
  guint wait_source_ = 0;
};

}  // namespace tolva::gtk
