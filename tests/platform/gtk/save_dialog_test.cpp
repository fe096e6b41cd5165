// The platform's save dialog on a real GTK display: asked from a worker, shown on the window's
// thread, answered by what the user does in it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "lib/platform/save_dialog.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using Choice = Result<std::optional<std::filesystem::path>>;

[[noreturn]] void give_up(const char* why) {
  ADD_FAILURE() << why;
  std::fflush(stdout);
  std::_Exit(1);
}

struct SaveDialogTest : ::testing::Test {
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // Runs the main loop until the file chooser shows, then lets `act` answer it as a person would;
  // the worker's answer is returned. The wait is bounded by the loop's iterations, not a sleep.
  Choice ask(SaveDialog& dialog, const std::string& name,
             void (*act)(GtkFileChooserDialog*, const std::string&), const std::string& arg) {
    std::future<Choice> answer =
        std::async(std::launch::async, [&] { return dialog.choose_path(name); });
    GtkFileChooserDialog* shown = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          shown = GTK_FILE_CHOOSER_DIALOG(w->data);
        }
      }
      g_list_free(windows);
    }
    // A worker left waiting on a dialog that never answers cannot be joined: end the program.
    if (!shown) give_up("the save dialog never showed");
    gchar* suggested = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(shown));
    EXPECT_STREQ(suggested, name.c_str());
    g_free(suggested);
    act(shown, arg);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline)
        give_up("the dialog was answered but the worker heard nothing");
      g_main_context_iteration(nullptr, FALSE);
    }
    return answer.get();
  }

  testing::TempDir dir;
};

TEST_F(SaveDialogTest, AnswersThePathChosen) {
  auto dialog = make_save_dialog(false);
  auto target = (dir.path() / "chosen.md").string();
  auto chosen = ask(
      *dialog, "tolva-trip.md",
      [](GtkFileChooserDialog* d, const std::string& folder) {
        // As a person does: go to the folder, wait until it shows, type the name, press Save.
        GtkFileChooser* files = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_set_current_folder(files, folder.c_str());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
          gchar* shown = gtk_file_chooser_get_current_folder(files);
          bool there = shown && folder == shown;
          g_free(shown);
          if (there || std::chrono::steady_clock::now() > until) break;
          g_main_context_iteration(nullptr, FALSE);
        }
        gtk_file_chooser_set_current_name(files, "chosen.md");
        GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        ASSERT_NE(save, nullptr);
        gtk_button_clicked(GTK_BUTTON(save));
      },
      dir.path().string());
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  ASSERT_TRUE(chosen->has_value());
  EXPECT_EQ(**chosen, target);
}

TEST_F(SaveDialogTest, AnswersNothingWhenCancelled) {
  auto dialog = make_save_dialog(false);
  auto chosen = ask(
      *dialog, "tolva-conversations.json",
      [](GtkFileChooserDialog* d, const std::string&) {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
      },
      "");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_FALSE(chosen->has_value());
}

// The path a test sets stands for the user's choice only in automation mode.
TEST_F(SaveDialogTest, TheAutomationPathIsReadOnlyInAutomationMode) {
  auto target = (dir.path() / "automated.md").string();
  setenv(kAutomationSavePathVariable, target.c_str(), 1);
  auto automated = make_save_dialog(true)->choose_path("a.md");
  ASSERT_TRUE(automated.ok());
  EXPECT_EQ(automated->value_or(""), target);
  auto manual = make_save_dialog(false);
  auto chosen = ask(
      *manual, "a.md",
      [](GtkFileChooserDialog* d, const std::string&) {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
      },
      "");
  unsetenv(kAutomationSavePathVariable);
  ASSERT_TRUE(chosen.ok());
  EXPECT_FALSE(chosen->has_value());
}

}  // namespace
}  // namespace tolva
