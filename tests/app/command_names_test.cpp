// The page reaches the back end only by command name, so the names the page's bridge knows and
// the names the command table serves must be the same set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "lib/app/command_list.hpp"
#include "lib/assistant/export_commands.hpp"

namespace tolva {
namespace {

std::string read_bridge_commands() {
  std::ifstream in(std::filesystem::path(TOLVA_SOURCE_DIR) / "ui/bridge/commands.ts");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The members of one block of the file, from `open` to the next line that is `close`.
std::set<std::string> names_in(const std::string& file, const std::string& open,
                               const std::string& close, const std::regex& line) {
  std::set<std::string> names;
  auto start = file.find(open);
  if (start == std::string::npos) return names;
  auto end = file.find(close, start);
  std::string block = file.substr(start, end - start);
  for (std::sregex_iterator it(block.begin(), block.end(), line), last; it != last; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

TEST(CommandNames, PageAndBackEndKnowTheSameCommands) {
  const std::string file = read_bridge_commands();
  ASSERT_FALSE(file.empty()) << "ui/bridge/commands.ts could not be read";

  std::set<std::string> table;
  for (const std::string& name : build_command_table().names()) table.insert(name);

  auto typed = names_in(file, "export interface CommandMap {", "\n}",
                        std::regex(R"re(\n  (\w+): \{ args:)re"));
  auto listed = names_in(file, "export const COMMAND_NAMES", "\n];", std::regex(R"re("(\w+)",)re"));
  auto shell_listed =
      names_in(file, "export const SHELL_COMMAND_NAMES", "\n", std::regex(R"re("(\w+)")re"));

  // The window adds the commands that need its dialogs beside the table, as main.cpp does.
  struct NoDialog : SaveDialog {
    Result<std::optional<std::filesystem::path>> choose_path(const std::string&) override {
      return std::optional<std::filesystem::path>{};
    }
  } dialog;
  CommandTable with_shell = build_command_table();
  add_export_commands(with_shell, dialog);
  std::set<std::string> served;
  for (const std::string& name : with_shell.names()) served.insert(name);
  std::set<std::string> shell;
  for (const std::string& name : served) {
    if (!table.contains(name)) shell.insert(name);
  }

  EXPECT_EQ(typed, served) << "the CommandMap type and the commands the window serves differ";
  EXPECT_EQ(listed, table) << "COMMAND_NAMES and the command table differ";
  EXPECT_EQ(shell_listed, shell) << "SHELL_COMMAND_NAMES and the window's own commands differ";
  EXPECT_EQ(table.size(), 37u);
}

}  // namespace
}  // namespace tolva
