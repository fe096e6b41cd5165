#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tolva::gtk {

// Window "main": title "Tolva", 1100x760 at first, its content never smaller than 720x520,
// resizable, placed by the system, with the application menu above `view`. Closing it, choosing
// Quit (Ctrl+Q) or the page closing itself ends the event loop.
GtkWidget* create_main_window(WebKitWebView* view);

}  // namespace tolva::gtk
