#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/assistant/export_commands.hpp"
#include "lib/base/atomic_file.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// Stands for the person at the dialog: answers with a set path, or nothing for "Cancel".
class ChosenPath : public SaveDialog {
 public:
  Result<std::optional<std::filesystem::path>> choose_path(const std::string& suggested) override {
    asked.push_back(suggested);
    return answer;
  }
  Result<std::optional<std::filesystem::path>> answer = std::optional<std::filesystem::path>{};
  std::vector<std::string> asked;
};

struct ExportTest : ::testing::Test {
  testing::MemoryCredentials store;
  TestApp t{store};
  ChosenPath dialog;
  ExportTest() { add_export_commands(t.commands, dialog); }
  Result<OrderedJson> save(const Json& args) { return t.call("save_export", args); }
};

TEST_F(ExportTest, WritesTheContentWhereTheUserChoseAndAnswersThePath) {
  auto target = t.dir.path() / "chosen" / "export.md";
  std::filesystem::create_directories(target.parent_path());
  ASSERT_TRUE(write_file_atomic(target, "an older file").ok());
  dialog.answer = std::optional(target);
  auto answer = save({{"suggestedName", "tolva-trip.md"}, {"content", "# Trip\n\nä ✓\n"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, target.string());
  EXPECT_EQ(read_file(target), "# Trip\n\nä ✓\n");
  EXPECT_EQ(dialog.asked, std::vector<std::string>{"tolva-trip.md"});
  EXPECT_EQ(t.commands.kind("save_export"), CommandKind::Async);
}

TEST_F(ExportTest, ACancelledDialogWritesNothingAndAnswersNull) {
  auto answer = save({{"suggestedName", "a.json"}, {"content", "{}"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(dialog.asked.size(), 1u);
}

TEST_F(ExportTest, AFailedWriteNamesThePathAndTheSystemsReason) {
  auto missing = t.dir.path() / "no-such-folder" / "export.md";
  dialog.answer = std::optional(missing);
  auto answer = save({{"suggestedName", "export.md"}, {"content", "text"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(missing.string()), std::string::npos) << answer.error();
  EXPECT_NE(answer.error().find("No such file or directory"), std::string::npos) << answer.error();
}

TEST_F(ExportTest, ADialogFailureIsTheAnswer) {
  dialog.answer = fail("no display");
  auto answer = save({{"suggestedName", "export.md"}, {"content", "text"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no display");
}

// The suggested name reaches the dialog as a name only: nothing that names another folder.
TEST_F(ExportTest, BadArgumentsAreRefusedBeforeAnyDialog) {
  const std::vector<Json> bad = {
      {{"content", "x"}},
      {{"suggestedName", "a.md"}},
      {{"suggestedName", "../escape.md"}, {"content", "x"}},
      {{"suggestedName", "dir/a.md"}, {"content", "x"}},
      {{"suggestedName", ".."}, {"content", "x"}},
      {{"suggestedName", ""}, {"content", "x"}},
      {{"suggestedName", "tab\tname.md"}, {"content", "x"}},
      {{"suggestedName", std::string(256, 'a')}, {"content", "x"}},
      {{"suggestedName", "a.md"}, {"content", 42}},
  };
  for (const Json& args : bad) {
    auto answer = save(args);
    ASSERT_FALSE(answer.ok()) << args.dump();
    EXPECT_NE(answer.error().find("save_export"), std::string::npos) << answer.error();
  }
  EXPECT_TRUE(dialog.asked.empty());
}

}  // namespace
}  // namespace tolva
