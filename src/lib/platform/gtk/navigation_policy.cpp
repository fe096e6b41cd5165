#include "lib/platform/gtk/navigation_policy.hpp"

#include <gio/gio.h>

#include "lib/platform/gtk/ui_scheme.hpp"

namespace tolva::gtk {
namespace {

bool opens_outside(const char* uri) {
  return g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
         g_str_has_prefix(uri, "mailto:");
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_embedded_ui_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Only a link the user followed goes to the browser; a script cannot open things on its own.
  if (opens_outside(uri) && webkit_navigation_action_is_user_gesture(action)) {
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool is_embedded_ui_uri(const char* uri) {
  return uri && (g_str_has_prefix(uri, "tolva://app/") || g_strcmp0(uri, "about:blank") == 0);
}

void keep_view_on_embedded_ui(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tolva::gtk
