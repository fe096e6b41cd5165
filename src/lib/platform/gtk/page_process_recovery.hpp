#pragma once

#include <webkit2/webkit2.h>

#include "lib/platform/reload_budget.hpp"

namespace tolva::gtk {

// When the page's web process ends on its own (a crash, or WebKit's memory limit), loads the page
// again, which reads its state back from the back end and its stores, instead of leaving a blank
// window. `budget` (kept alive by the caller) bounds how often; each end is reported on stderr.
void reload_when_page_process_ends(WebKitWebView* view, ReloadBudget& budget);

}  // namespace tolva::gtk
