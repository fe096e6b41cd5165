#include "lib/platform/gtk/page_process_recovery.hpp"

#include <cstdint>
#include <cstdio>

namespace tolva::gtk {
namespace {

const char* what_happened(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    default:
      return "ended";
  }
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  // Ended on purpose (the app is closing the view): nothing to mend.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto& budget = *static_cast<ReloadBudget*>(data);
  // A steady clock: a wall-clock step must not open or close the budget.
  if (!budget.take(static_cast<std::uint64_t>(g_get_monotonic_time() / 1000))) {
    std::fprintf(stderr, "the page's process %s again; not loading the page again so soon\n",
                 what_happened(reason));
    return;
  }
  std::fprintf(stderr, "the page's process %s; loading the page again\n", what_happened(reason));
  webkit_web_view_reload(view);
}

}  // namespace

void reload_when_page_process_ends(WebKitWebView* view, ReloadBudget& budget) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), &budget);
}

}  // namespace tolva::gtk
