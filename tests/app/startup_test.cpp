#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "lib/app/command_list.hpp"
#include "lib/app/exit_handler.hpp"
#include "lib/app/startup.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::MemoryCredentials;
using testing::RecordingEvents;
using testing::TempDir;

TEST(PrepareDataDir, CreatesMissingParents) {
  TempDir tmp;
  auto want = tmp.path() / "a" / "b" / "dev.tolva.t";
  auto dir = prepare_data_dir(want);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, want);
  EXPECT_TRUE(std::filesystem::is_directory(want));
}

TEST(PrepareDataDir, LeavesAnExistingDirectoryAsItIs) {
  TempDir tmp;
  auto dir = tmp.path() / "dev.tolva.t";
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "settings.json") << "{broken"; }
  ::chmod(dir.c_str(), 0750);

  ASSERT_TRUE(prepare_data_dir(dir));

  std::ifstream in(dir / "settings.json");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "{broken");
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0750));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(PrepareDataDir, FatalMessagesNameTheFailedStep) {
  TempDir tmp;
  { std::ofstream(tmp.path() / "file") << "x"; }

  auto none = prepare_data_dir(fail("HOME is not set"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no app data dir: HOME is not set");

  auto under_file = prepare_data_dir(tmp.path() / "file" / "dev.tolva.t");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "create app data dir: Not a directory");

  auto is_file = prepare_data_dir(tmp.path() / "file");
  ASSERT_FALSE(is_file);
  EXPECT_EQ(is_file.error().rfind("create app data dir: ", 0), 0u) << is_file.error();
}

TEST(PrepareDataDir, RemovesOnlyTheTempFilesAnInterruptedWriteLeft) {
  TempDir tmp;
  auto dir = tmp.path() / "dev.tolva.t";
  std::filesystem::create_directories(dir / "models");
  struct Case {
    std::filesystem::path name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".settings.json.tolva-tmp-Ab12Cd", true},
      {".settings.json.tolva-tmp-Ab12Cd.mode", true},
      {"models/.tiny.resume.json.tolva-tmp-x0Y9zZ", true},
      {"settings.json", false},
      {".settings.json.Ab12Cd", false},            // not marked as ours
      {".settings.json.tolva-tmp-Ab12C", false},   // five, not six
      {".settings.json.tolva-tmp-Ab1-Cd", false},  // not from mkostemp's alphabet
      {"settings.json.tolva-tmp-Ab12Cd", false},   // no leading dot
      {".notes.tolva-tmp-Ab12Cd.bak", false},
      {"models/tiny.part", false},
  };
  for (const auto& c : cases) std::ofstream(dir / c.name) << "x";
  // A directory of that naming is not a file we wrote.
  std::filesystem::create_directory(dir / ".keep.tolva-tmp-Ab12Cd");

  ASSERT_TRUE(prepare_data_dir(dir));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".keep.tolva-tmp-Ab12Cd"));
}

struct BackendTest : ::testing::Test {
  TempDir tmp;
  MemoryCredentials credentials;
  RecordingEvents events;
  Backend backend{tmp.path(), credentials, events, build_command_table()};

  OrderedJson call_sync(std::string_view name) {
    std::optional<Result<OrderedJson>> answer;
    bool known = backend.commands().dispatch(backend.app(), name, Json::object(),
                                             [&](Result<OrderedJson> r) { answer = std::move(r); });
    EXPECT_TRUE(known) << name;
    if (!answer || !*answer) return nullptr;
    return **answer;
  }
};

TEST_F(BackendTest, StartsWithTheEngineStoppedAndNoProcess) {
  EXPECT_EQ(call_sync("engine_status").dump(), R"({"state":"stopped"})");
  EXPECT_FALSE(backend.state().engine_child.has_value());
  EXPECT_TRUE(events.snapshot().empty());
}

TEST_F(BackendTest, ExitWithNoEngineDoesNothing) {
  backend.exit();
  EXPECT_FALSE(backend.state().engine_child.has_value());
  EXPECT_EQ(call_sync("engine_status").dump(), R"({"state":"stopped"})");
}

std::optional<ChildProcess> spawn_sleeper() {
  SpawnSpec spec;
  spec.program = "sleep";
  spec.args = {"600"};
  auto spawned = spawn(spec);
  if (auto* child = std::get_if<ChildProcess>(&spawned)) return std::move(*child);
  return std::nullopt;
}

TEST_F(BackendTest, ExitKillsTheRunningEngineAndEmptiesTheSlot) {
  auto child = spawn_sleeper();
  ASSERT_TRUE(child);
  pid_t pid = child->pid();
  backend.state().engine_child.emplace(std::move(*child));

  backend.exit();

  EXPECT_FALSE(backend.state().engine_child.has_value());
  // The handler does not reap; the test does, and finds the kill signal.
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(BackendTest, ExitIgnoresAnEngineThatAlreadyEnded) {
  auto child = spawn_sleeper();
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->signal(SIGKILL));
  ASSERT_TRUE(child->wait());
  backend.state().engine_child.emplace(std::move(*child));

  backend.exit();

  EXPECT_FALSE(backend.state().engine_child.has_value());
}

}  // namespace
}  // namespace tolva
