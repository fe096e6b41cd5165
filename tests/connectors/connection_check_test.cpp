/*
 * Tests one-off connection checks and the error text they give. The first tests hand captured
 * standard error straight to the helpers, without a connector. The fixture tests pass a config
 * path and an entry to test_server, which runs the connector and answers with ok, the tool names
 * and an error. Errors are mostly compared as whole strings, so their wording and the lines
 * appended to them are part of what is fixed here. The last test takes the same path through the
 * app's command.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/connection_check.hpp"
#include "lib/connectors/connector_stderr.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::entry_for;
using testing::fake_connector;
using testing::TempDir;

std::string stderr_lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "\nstderr line " + std::to_string(i);
  return out;
}

TEST(ConnectorStderr, LastSixLinesFollowTheError) {
  struct Case {
    const char* captured;
    const char* expected;
  };
  // Blank text adds not even a newline, CRLF ends come out as plain newlines, and of ten lines the
  // first four are dropped.
  const Case cases[] = {
      {"", "failed"},
      {" \n\t\n ", "failed"},
      {"one\r\ntwo\r\n", "failed\none\ntwo"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "failed\n5\n6\n7\n8\n9\n10"},
  };
  for (const auto& c : cases) {
    SharedText text;
    text.text = c.captured;
    EXPECT_EQ(with_stderr("failed", text), c.expected) << c.captured;
  }
}

TEST(ConnectorStderr, DrainKeepsValidTextOnly) {
  // An unfinished last line gains its newline. The byte 0xff never occurs in UTF-8, so the line
  // holding it is not kept.
  for (auto [written, kept] :
       {std::pair<std::string, std::string>{"line a\nline b", "line a\nline b\n"},
        {"bad \xff byte\n", ""}}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Fd read_end(fds[0]), write_end(fds[1]);
    SharedText text;
    // std::thread copies its arguments; std::ref makes the drain fill this test's own text.
    std::thread drain(drain_stderr, std::move(read_end), std::ref(text), -1);
    ASSERT_TRUE(write_all(write_end.get(), written).ok());
    // The drain sees the end of the pipe only once the write end is closed, so this must come
    // before the join.
    write_end.reset();
    drain.join();
    EXPECT_EQ(text.text, kept);
  }
}

class ConnectionCheck : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay declared after dir, whose path its initializer reads. The file does not exist until
  // a test writes it.
  std::filesystem::path config = dir.path() / "mcp.json";
};

TEST_F(ConnectionCheck, RealConnectorListsItsTools) {
  auto memory = testing::memory_connector(dir.path() / "memory.jsonl");
  auto result = test_server(config, entry_for("memory", memory), 15s);
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_FALSE(result.error);
  EXPECT_NE(std::find(result.tools.begin(), result.tools.end(), "create_entities"),
            result.tools.end());
  EXPECT_EQ(to_json(result).dump().find("\"error\""), std::string::npos);
}

TEST_F(ConnectionCheck, NeverAnsweringConnectorIsStoppedAtTheBound) {
  auto pid_file = dir.path() / "pid";
  auto silent = testing::silent_connector(pid_file, 10);
  auto result = test_server(config, entry_for("silent", silent), 2s);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.tools.empty());
  // The connector was asked for ten lines and six are kept, hence 5 to 10.
  EXPECT_EQ(result.error, "no response within 2s" + stderr_lines(5, 10));
  EXPECT_EQ(to_json(result), OrderedJson::parse(R"({"ok":false,"tools":[],"error":)" +
                                                OrderedJson(*result.error).dump() + "}"));
  auto pid = read_file(pid_file);
  ASSERT_TRUE(pid);
  // A zombie would still be found by its pid, so this also requires that the stopped connector was
  // reaped.
  EXPECT_TRUE(testing::process_gone(std::stoi(*pid)));
}

TEST_F(ConnectionCheck, FailuresCarryTheConnectorsOwnLines) {
  auto refused = fake_connector({{"FAKE_INIT_ERROR", "1"}, {"FAKE_STDERR_LINES", "3"}});
  auto result = test_server(config, entry_for("refused", refused), 15s);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error,
            R"(MCP error: {"code":-32600,"message":"unsupported"})" + stderr_lines(1, 3));

  auto missing =
      test_server(config, McpServerEntry{"x", "no-such-connector-program", {}, {}, true, {}}, 15s);
  EXPECT_FALSE(missing.ok);
  // Searching backwards from position 0 can match only at the start, which leaves the system's own
  // reason after the colon open.
  EXPECT_EQ(missing.error.value_or("").rfind("could not run 'no-such-connector-program': ", 0), 0u);
}

TEST_F(ConnectionCheck, BlankValuesTakeTheStoredOnesAndDisabledEntriesAreTested) {
  McpConfig stored;
  stored["probe"] = fake_connector({{"FAKE_TOOL_NAME", "from_store"}});
  ASSERT_TRUE(write_file_atomic(config, config_text(stored)).ok());

  // The blank value is filled from the stored entry with the same id, so the third tool is
  // from_store.
  auto entry = entry_for("probe", fake_connector({{"FAKE_TOOL_NAME", ""}}));
  entry.enabled = false;
  auto result = test_server(config, entry, 15s);
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(result.tools, (std::vector<std::string>{"echo", "bare", "from_store"}));
}

TEST_F(ConnectionCheck, CommandUsesTheManagersBound) {
  testing::MemoryCredentials store;
  testing::TestApp t(store);
  t.state.connectors->set_test_bound(200ms);
  auto silent = testing::silent_connector(t.dir.path() / "pid", 0);
  auto r = t.call("mcp_test_server", {{"server", testing::entry_json("s", silent)}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, OrderedJson::parse(R"({"ok":false,"tools":[],"error":"no response within 0.2s"})"));
  EXPECT_TRUE(t.state.connectors->running().empty());
}

}  // namespace
}  // namespace tolva
