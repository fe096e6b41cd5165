#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib/assistant/memory.hpp"
#include "lib/assistant/schedules.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/sharing/contribution_settings.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

// The four records, written in this order over and over; write number n is record n % 4 at
// version n / 4.
constexpr int kRecords = 4;
constexpr int kWrites = 1000;

ContributionSettings settings_at(std::uint64_t v) {
  ContributionSettings s;
  s.max_storage_bytes = v;
  return s;
}
std::vector<Schedule> schedules_at(std::uint64_t v) {
  return {Schedule{"s" + std::to_string(v), "run " + std::to_string(v), v, std::nullopt, v}};
}
std::string memory_at(std::uint64_t v) {
  std::string text;
  // Large enough that a write takes a while and a kill often lands inside one.
  for (int i = 0; i < 2000; ++i) text += "- fact " + std::to_string(v) + "\n";
  return text;
}
std::vector<McpServerEntry> servers_at(std::uint64_t v) {
  return {McpServerEntry{
      "files", "cmd-" + std::to_string(v), {"--v", std::to_string(v)}, {}, true, {}}};
}

const char* const kFiles[kRecords] = {"settings.json", "schedules.json", "memory.md", "mcp.json"};

Status write_record(Storage& storage, int record, std::uint64_t v) {
  switch (record) {
    case 0:
      return save_settings(storage, settings_at(v));
    case 1:
      return save_schedules(storage, schedules_at(v));
    case 2:
      return save_memory(storage, memory_at(v));
    default:
      return save_servers(mcp_config_path(storage.data_dir), servers_at(v));
  }
}

// The exact text of `record` at version `v`, as read back through a scratch directory.
std::string text_at(int record, std::uint64_t v) {
  testing::TempDir scratch;
  testing::MemoryCredentials store;
  Storage storage(scratch.path(), store, system_clock_ms);
  EXPECT_TRUE(write_record(storage, record, v).ok());
  return read_file(scratch.path() / kFiles[record]).value_or("");
}

// Writes from write number `first` on, one byte to `ack` after each, until killed.
[[noreturn]] void writer(const std::filesystem::path& dir, std::uint64_t first, int ack) {
  testing::MemoryCredentials store;
  Storage storage(dir, store, system_clock_ms);
  for (std::uint64_t n = first;; ++n) {
    if (!write_record(storage, static_cast<int>(n % kRecords), n / kRecords)) ::_exit(2);
    char byte = 1;
    if (::write(ack, &byte, 1) != 1) ::_exit(3);
  }
}

TEST(CrashSafety, AWriterKilledAtAnyMomentLeavesEveryRecordOldOrNew) {
  testing::TempDir dir;
  std::mt19937 random(20261215);
  std::uint64_t done = 0;  // writes known to be complete
  int kills = 0;
  while (done < kWrites) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipe_fds[0]);
      writer(dir.path(), done, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Killed after a random number of acknowledged writes, so mostly in the middle of the next.
    const int wait_for = std::uniform_int_distribution<int>(1, 7)(random);
    char buf[64];
    for (int got = 0; got < wait_for;) {
      ssize_t n = ::read(pipe_fds[0], buf, 1);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_EQ(n, 1) << "the writer stopped on its own";
      ++got;
      ++done;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Writes acknowledged before the kill but not read yet.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      done += static_cast<std::uint64_t>(n);
    }
    ::close(pipe_fds[0]);
    ++kills;

    // Write number `done` may have been cut anywhere, even after its rename.
    for (int record = 0; record < kRecords; ++record) {
      SCOPED_TRACE(kFiles[record]);
      auto content = read_file(dir.path() / kFiles[record]);
      std::vector<std::string> allowed;
      std::optional<std::uint64_t> last;  // the last complete write of this record
      for (std::uint64_t n = done; n-- > 0;) {
        if (static_cast<int>(n % kRecords) == record) {
          last = n;
          break;
        }
      }
      if (last) allowed.push_back(text_at(record, *last / kRecords));
      if (static_cast<int>(done % kRecords) == record) {
        allowed.push_back(text_at(record, done / kRecords));
      }
      if (!last && !content) continue;  // never written, and still not there
      ASSERT_TRUE(content) << "after write " << done;
      EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), *content) != allowed.end())
          << "after write " << done << ":\n"
          << content->substr(0, 200);
    }
  }
  EXPECT_GE(done, static_cast<std::uint64_t>(kWrites));
  EXPECT_GT(kills, 100);
}

}  // namespace
}  // namespace tolva
