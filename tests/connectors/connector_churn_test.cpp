/*
 * Starts and drops connectors many times over and checks that nothing piles up. Each cycle builds
 * a client, asks for its tools and lets the client go out of scope, which has to end the process
 * and close its pipes. Descriptors are counted before the first cycle and after the last, and must
 * be equal. Pids collected along the way show afterwards whether processes outlived their client.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "connector_fixtures.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::source_path;
using testing::TempDir;

// Relies on Linux's /proc. The entries "." and ".." are not counted, and -1 means that the
// directory could not be opened.
int open_descriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

// No child of this process is left, running or as a zombie.
bool no_children() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// An unset or empty variable gives the fallback. Text that does not begin with a number becomes 0,
// and then no cycle runs.
int cycles_from_env(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

TEST(ConnectorChurn, CrashingConnectorLeavesNothingBehind) {
  TempDir dir;
  auto pids_file = dir.path() / "pids";
  McpServerConfig crashing{
      "sh",
      {source_path("tests/connectors/fake-connectors/crashing-connector.sh"), pids_file.string()},
      {},
      true};
  const int cycles = cycles_from_env("TOLVA_CHURN_FAKE_CYCLES", 1000);
  const int before = open_descriptors();
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    auto client = McpClient::start(crashing);
    ASSERT_TRUE(client.ok()) << "cycle " << i << ": " << client.error();
    // The start succeeded, so the handshake was answered; the crash has to surface as an error of
    // this first request.
    auto tools = (*client)->list_tools();
    ASSERT_FALSE(tools.ok()) << "cycle " << i;
  }
  auto took = std::chrono::steady_clock::now() - began;
  std::cout << cycles << " crashing-connector cycles took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(no_children());
  std::ifstream in(pids_file);
  int seen = 0;
  // The second pid of each pair belongs to a process the connector started itself. It is not our
  // child, so no_children cannot see it and it has to be watched by pid.
  for (pid_t connector, own; in >> connector >> own; ++seen) {
    ASSERT_TRUE(testing::ends_within(connector, 5000)) << "connector " << connector;
    ASSERT_TRUE(testing::ends_within(own, 5000)) << "its process " << own << " was left running";
  }
  // Guards the loop above, which would pass without checking anything if the file were empty.
  EXPECT_EQ(seen, cycles);
}

// Starting node takes a few hundred milliseconds on a small machine, so fewer cycles run by
// default; TOLVA_CHURN_REAL_CYCLES=1000 runs the full count.
TEST(ConnectorChurn, RealConnectorLeavesNothingBehind) {
  TempDir dir;
  auto config = testing::memory_connector(dir.path() / "memory.jsonl");
  const int cycles = cycles_from_env("TOLVA_CHURN_REAL_CYCLES", 100);
  const int before = open_descriptors();
  std::vector<testing::ProcessIdentity> started;
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    auto client = McpClient::start(config);
    ASSERT_TRUE(client.ok()) << "cycle " << i << ": " << client.error();
    // Taken while the connector runs, because its start time cannot be read once it is gone. The
    // pid alone could name another process by the end of the cycles.
    started.push_back(testing::identify((*client)->process()->pid()));
    auto tools = (*client)->list_tools();
    ASSERT_TRUE(tools.ok()) << "cycle " << i << ": " << tools.error();
    ASSERT_FALSE(tools->empty());
  }
  auto took = std::chrono::steady_clock::now() - began;
  std::cout << cycles << " memory-connector cycles took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";

  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(no_children());
  for (const auto& id : started) EXPECT_TRUE(testing::process_gone(id)) << id.pid;
}

}  // namespace
}  // namespace tolva
