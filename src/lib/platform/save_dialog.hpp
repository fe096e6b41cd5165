#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/base/result.hpp"

namespace tolva {

// Asks the user where a file should be saved. Called from a worker thread, never the window's:
// it blocks until the user answers. An empty optional means the dialog was closed without a
// choice.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual Result<std::optional<std::filesystem::path>> choose_path(
      const std::string& suggested_name) = 0;
};

// The environment variable that, in automation mode only, stands for the user's choice.
inline constexpr const char* kAutomationSavePathVariable = "TOLVA_AUTOMATION_SAVE_PATH";

// The platform's save dialog. With `automation` and the variable above set, its path is taken as
// the user's choice and no dialog is shown, so an automated test needs no person at the screen.
std::unique_ptr<SaveDialog> make_save_dialog(bool automation);

}  // namespace tolva
