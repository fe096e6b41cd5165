#pragma once

#include <webkit2/webkit2.h>

namespace tolva::gtk {

// Keeps the web view on the embedded page: every page it shows can call every command, so no
// other page may load in it. Web links (http, https, mailto) open in the user's browser instead.
void keep_view_on_embedded_ui(WebKitWebView* view);

// True for addresses the view may load itself.
bool is_embedded_ui_uri(const char* uri);

}  // namespace tolva::gtk
