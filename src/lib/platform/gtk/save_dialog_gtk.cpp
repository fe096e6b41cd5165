#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "lib/platform/gtk/gobject_ptr.hpp"
#include "lib/platform/save_dialog.hpp"

namespace tolva {
namespace {

using Choice = Result<std::optional<std::filesystem::path>>;

// GTK's file chooser, shown on the window's thread while the asking worker waits.
class GtkSaveDialog : public SaveDialog {
 public:
  Choice choose_path(const std::string& suggested_name) override {
    auto answer = std::make_shared<std::promise<Choice>>();
    std::future<Choice> chosen = answer->get_future();
    gtk::on_main_thread([answer, suggested_name] { show(answer, suggested_name); });
    return chosen.get();
  }

 private:
  static void show(std::shared_ptr<std::promise<Choice>> answer,
                   const std::string& suggested_name) {
    GtkWindow* parent = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (gtk_window_is_active(GTK_WINDOW(w->data))) parent = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Export conversations", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_current_name(files, suggested_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    // The promise travels with the dialog; the response handler answers it and drops the dialog.
    auto* held = new std::shared_ptr<std::promise<Choice>>(std::move(answer));
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
          auto& promise = **static_cast<std::shared_ptr<std::promise<Choice>>*>(data);
          std::optional<std::filesystem::path> path;
          if (response == GTK_RESPONSE_ACCEPT) {
            gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (name) path = std::filesystem::path(name);
            g_free(name);
          }
          promise.set_value(std::move(path));
          g_object_unref(dialog);
        }),
        held,
        +[](gpointer data, GClosure*) {
          delete static_cast<std::shared_ptr<std::promise<Choice>>*>(data);
        },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }
};

// The path a test set, chosen without a dialog.
class AutomationSaveDialog : public SaveDialog {
 public:
  explicit AutomationSaveDialog(std::filesystem::path path) : path_(std::move(path)) {}
  Choice choose_path(const std::string&) override { return std::optional(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<SaveDialog> make_save_dialog(bool automation) {
  const char* given = automation ? std::getenv(kAutomationSavePathVariable) : nullptr;
  if (given && *given) return std::make_unique<AutomationSaveDialog>(given);
  return std::make_unique<GtkSaveDialog>();
}

}  // namespace tolva
