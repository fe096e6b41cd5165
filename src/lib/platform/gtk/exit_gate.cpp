#include "lib/platform/gtk/exit_gate.hpp"

#include <cstdio>

namespace tolva::gtk {
namespace {

constexpr char kBeforeExitScript[] = "window.dispatchEvent(new Event('tolva:before-exit'));";

// Closing the window ends the event loop (its "destroy" handler). Done from an idle callback,
// never from inside the web view's own callback.
gboolean close_window(gpointer view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(top)) {
    gtk_widget_destroy(top);
  } else {
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

ExitGate::ExitGate(WebKitWebView* view, std::chrono::milliseconds wait)
    : view_(view), wait_(wait) {}

ExitGate::~ExitGate() {
  if (wait_source_ != 0) g_source_remove(wait_source_);
}

void ExitGate::request() {
  if (requested_) return;
  requested_ = true;
  wait_source_ = g_timeout_add(static_cast<guint>(wait_.count()), &ExitGate::on_wait_over, this);
  webkit_web_view_evaluate_javascript(view_, kBeforeExitScript, -1, nullptr, nullptr, nullptr,
                                      &ExitGate::on_page_done, this);
}

void ExitGate::on_page_done(GObject* source, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    // The run still ends; the page just could not be told.
    std::fprintf(stderr, "before-exit event: %s\n", error->message);
    g_error_free(error);
  }
  static_cast<ExitGate*>(self)->finish();
}

gboolean ExitGate::on_wait_over(gpointer self) {
  auto* gate = static_cast<ExitGate*>(self);
  gate->wait_source_ = 0;
  gate->finish();
  return G_SOURCE_REMOVE;
}

void ExitGate::finish() {
  if (finished_) return;
  finished_ = true;
  if (wait_source_ != 0) {
    g_source_remove(wait_source_);
    wait_source_ = 0;
  }
  g_idle_add(close_window, view_);
}

}  // namespace tolva::gtk
