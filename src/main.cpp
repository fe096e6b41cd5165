#include <cstdlib>
#include <memory>

#include "lib/app/automation_commands.hpp"
#include "lib/app/command_list.hpp"
#include "lib/app/startup.hpp"
#include "lib/assistant/export_commands.hpp"
#include "lib/platform/data_dir.hpp"
#include "lib/platform/save_dialog.hpp"
#include "lib/platform/shell.hpp"

int main(int argc, char** argv) {
  const tolva::ShellOptions options = tolva::parse_shell_options(argc, argv);
  // The window's own file dialog, beside the command table rather than in it: the table is
  // built and tested without a window.
  const std::unique_ptr<tolva::SaveDialog> save_dialog =
      tolva::make_save_dialog(options.automation);
  tolva::ShellHooks hooks{
      .data_dir = [] { return tolva::prepare_data_dir(tolva::app_data_dir(TOLVA_APP_ID)); },
      .build = [&options, &save_dialog](
                   const std::filesystem::path& data_dir, tolva::CredentialStore& credentials,
                   tolva::EventSink& events) -> std::unique_ptr<tolva::ShellApplication> {
        tolva::CommandTable commands = tolva::build_command_table();
        tolva::add_export_commands(commands, *save_dialog);
        if (options.automation) tolva::add_automation_commands(commands);
        return std::make_unique<tolva::Backend>(data_dir, credentials, events, std::move(commands));
      },
  };
  int status = tolva::run_shell(options, hooks);
  // Background tasks and connector calls end with the process; nothing is torn down in order.
  std::_Exit(status);
}
