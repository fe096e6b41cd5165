/* The floor for bench/startup: a bare WebKitGTK window of the same size showing an empty page,
 * whose only script posts one message. Prints "first-command" when that message arrives. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>"
    "window.webkit.messageHandlers.bench.postMessage('ready');"
    "</script></body></html>";

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  static gboolean reported = FALSE;
  (void)manager;
  (void)value;
  (void)reply;
  (void)data;
  if (!reported) {
    reported = TRUE;
    fputs("first-command\n", stdout);
    fflush(stdout);
  }
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                   NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "https://bench.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
