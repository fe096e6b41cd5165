#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/platform/gtk/exit_gate.hpp"

namespace tolva::gtk {

// Window "main": title "Tolva", 1100x760 at first, its content never smaller than 720x520,
// resizable, placed by the system, with the application menu above `view`. Closing it or choosing
// Quit (Ctrl+Q) ends the run through `exit`; the view closing itself ends it at once.
GtkWidget* create_main_window(WebKitWebView* view, ExitGate& exit);

}  // namespace tolva::gtk
