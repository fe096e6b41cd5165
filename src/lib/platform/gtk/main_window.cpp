#include "lib/platform/gtk/main_window.hpp"

namespace tolva::gtk {
namespace {

constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 760;
constexpr int kMinWidth = 720;
constexpr int kMinHeight = 520;

void request_exit(ExitGate* exit) {
  exit->request();
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer exit) {
  static_cast<ExitGate*>(exit)->request();
  // The window stays until the page has saved; the run then ends with it.
  return TRUE;
}

GtkWidget* app_menu(GtkWidget* window, GtkAccelGroup* accels, ExitGate& exit) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* top = gtk_menu_item_new_with_mnemonic("_Tolva");
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accels);

  GtkWidget* close = gtk_menu_item_new_with_mnemonic("_Close Window");
  gtk_widget_add_accelerator(close, "activate", accels, GDK_KEY_w, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_signal_connect_swapped(close, "activate", G_CALLBACK(gtk_window_close), window);

  GtkWidget* quit = gtk_menu_item_new_with_mnemonic("_Quit Tolva");
  gtk_widget_add_accelerator(quit, "activate", accels, GDK_KEY_q, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(request_exit), &exit);

  gtk_menu_shell_append(GTK_MENU_SHELL(menu), close);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return bar;
}

}  // namespace

GtkWidget* create_main_window(WebKitWebView* view, ExitGate& exit) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), "Tolva");
  gtk_window_set_default_size(GTK_WINDOW(window), kInitialWidth, kInitialHeight);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);

  GtkAccelGroup* accels = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accels);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), app_menu(window, accels, exit), FALSE, FALSE, 0);
  g_object_unref(accels);

  gtk_widget_set_size_request(GTK_WIDGET(view), kMinWidth, kMinHeight);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  // The last (only) window closing ends the application; there is no background mode.
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &exit);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // An automation session ending closes the view at once: its driver expects the window gone.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  return window;
}

}  // namespace tolva::gtk
