/*
 * Runs clients and managers against connectors that answer too deeply, too widely, too late,
 * without end or not at all. Two things are checked: the faulty connector fails with a clear error
 * or is left out of the listing, and a healthy one beside it keeps working. The fake connector's
 * behaviour is chosen through its environment or by the tool called. Where timing matters, fifos
 * hold an answer back until the test lets it go, and short bounds passed to the manager or client
 * keep the waits brief.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/base/write_all.hpp"
#include "lib/connectors/connection_check.hpp"
#include "lib/connectors/connector_stderr.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::entry_for;
using testing::fake_connector;
using testing::TempDir;

TEST(HostileConnector, DeeplyNestedToolListIsRefusedWithoutCrashing) {
  auto client = McpClient::start(fake_connector({{"FAKE_DEEP_TOOLS", "100000"}}));
  ASSERT_TRUE(client.ok()) << client.error();
  auto tools = (*client)->list_tools();
  ASSERT_FALSE(tools.ok());
  EXPECT_NE(tools.error().find("nested deeper than 128 levels"), std::string::npos)
      << tools.error();
  // Refusing the answer also gives up the connection: the client counts as broken afterwards.
  EXPECT_TRUE((*client)->broken());

  // At the limit the answer is still taken.
  auto shallow = McpClient::start(fake_connector({{"FAKE_DEEP_TOOLS", "120"}}));
  ASSERT_TRUE(shallow.ok()) << shallow.error();
  auto listed = (*shallow)->list_tools();
  // Only 120 levels are asked for, because the objects and the array around the tool in the answer
  // count towards the 128 as well.
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ((*listed)[0]["name"], "deep");
}

TEST(HostileConnector, DeepConnectorListsNothingAndOthersStillList) {
  TempDir dir;
  auto config = mcp_config_path(dir.path());
  ASSERT_TRUE(
      save_servers(config, {entry_for("deep", fake_connector({{"FAKE_DEEP_TOOLS", "100000"}})),
                            entry_for("fine", fake_connector())})
          .ok());
  McpManager manager;
  OrderedJson tools = manager.list_all_tools(config);
  // The fake connector offers two tools by default, so a total of two means that the deep one
  // added none.
  ASSERT_EQ(tools.size(), 2u);
  for (const auto& tool : tools) EXPECT_EQ(tool["server"], "fine");
}

TEST(HostileConnector, WideToolListsAreBoundedAndTheOthersStillList) {
  struct Case {
    int tools;
    std::size_t listed;
  };
  // Past the value limit the answer is refused whole; below it the count is cut.
  const Case cases[] = {{3, 3}, {300, ToolLimits{}.tools_per_connector}, {1000000, 0}};
  for (const auto& c : cases) {
    TempDir dir;
    auto config = mcp_config_path(dir.path());
    ASSERT_TRUE(
        save_servers(
            config,
            {entry_for("fine", fake_connector()),
             entry_for("wide", fake_connector({{"FAKE_MANY_TOOLS", std::to_string(c.tools)}}))})
            .ok());
    McpManager manager;
    OrderedJson tools = manager.list_all_tools(config);
    std::size_t wide = 0;
    for (const auto& tool : tools) wide += tool["server"] == "wide" ? 1 : 0;
    EXPECT_EQ(wide, c.listed) << c.tools;
    // The healthy connector's two tools must be there in all three cases, also when the other
    // answer is refused whole.
    EXPECT_EQ(tools.size() - wide, 2u) << c.tools;
  }
}

TEST(HostileConnector, HungListingLeavesOutOnlyItsOwnToolsAndRunsOnce) {
  TempDir dir;
  auto fifo = dir.path() / "list-wait";
  auto log = dir.path() / "stuck.log";
  // The stuck connector holds back its tool list until the test writes a line into this fifo.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto config = mcp_config_path(dir.path());
  ASSERT_TRUE(save_servers(config, {entry_for("a-stuck", fake_connector({{"FAKE_LIST_WAIT", fifo},
                                                                         {"FAKE_LOG", log}})),
                                    entry_for("fine", fake_connector())})
                  .ok());
  // The third argument bounds how long a listing waits for a connector. At 300 ms the listings
  // return without the stuck one, while its request stays open under the longer request bound.
  McpManager manager(McpManager::kTestBound, McpClient::kRequestTimeout, 300ms);
  std::promise<void> late;
  // Set before the first listing so that the late answer cannot be missed. A promise takes its
  // value once, so a second notice would throw from set_value.
  manager.on_late_tools([&late] { late.set_value(); });

  std::vector<std::future<OrderedJson>> listings;
  for (int i = 0; i < 8; ++i) {
    // Without the async policy the calls could be deferred until get() and would then run one
    // after another, never together.
    listings.push_back(
        std::async(std::launch::async, [&] { return manager.list_all_tools(config); }));
  }
  // A call to the healthy connector does not wait for any of them.
  auto echoed = manager.call(config, "fine", "echo", {{"x", 2}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(*echoed, R"({"x":2})");
  for (auto& listing : listings) {
    OrderedJson tools = listing.get();
    ASSERT_EQ(tools.size(), 2u);
    for (const auto& tool : tools) EXPECT_EQ(tool["server"], "fine");
  }
  // The eight listings shared one request to the stuck connector.
  auto received = read_file(log);
  ASSERT_TRUE(received.has_value());
  std::size_t lists = 0;
  // Stepping one past each match moves the search on; otherwise it would find the same place
  // forever.
  for (std::size_t at = 0; (at = received->find("tools/list", at)) != std::string::npos; ++at)
    ++lists;
  EXPECT_EQ(lists, 1u);

  { std::ofstream(fifo) << "go\n"; }
  // The write above lets the held answer through. The manager's notice has to come first, since a
  // listing made earlier might still lack these tools.
  ASSERT_EQ(late.get_future().wait_for(30s), std::future_status::ready);
  OrderedJson tools = manager.list_all_tools(config);
  // Two tools from each connector, now that the late list has been taken in.
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(tools[0]["server"], "a-stuck");
}

TEST(HostileConnector, EndlessLineFailsTheCallAndStopsTheConnector) {
  auto client = McpClient::start(fake_connector());
  ASSERT_TRUE(client.ok()) << client.error();
  // Read before the call, which is going to end the process.
  auto pid = (*client)->process()->pid();
  auto result = (*client)->call_tool("endless_line", Json::object());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "MCP server sent a line longer than 16 MiB; it was stopped");
  EXPECT_TRUE((*client)->broken());
  EXPECT_TRUE(testing::process_gone(pid));
}

TEST(HostileConnector, SilentCallTimesOutStopsItAndNeverBlocksAHealthyConnector) {
  TempDir dir;
  auto config = mcp_config_path(dir.path());
  ASSERT_TRUE(save_servers(config, {entry_for("stuck", fake_connector()),
                                    entry_for("fine", fake_connector())})
                  .ok());
  McpManager manager(McpManager::kTestBound, 3s);
  // These first calls start both connectors, so the timed part below holds no start-up time. The
  // pid is kept to tell later whether this process was stopped and replaced.
  auto stuck_pid = manager.call(config, "stuck", "pid", Json::object());
  ASSERT_TRUE(stuck_pid.ok()) << stuck_pid.error();
  ASSERT_TRUE(manager.call(config, "fine", "pid", Json::object()).ok());

  auto started = dir.path() / "started";
  auto release = dir.path() / "release";
  // The connector reports through the first fifo that the call has begun. Nothing is ever written
  // to the second, so that call can end only by its timeout.
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  auto stuck = std::async(std::launch::async, [&] {
    return manager.call(config, "stuck", "block",
                        {{"started", started.string()}, {"release", release.string()}});
  });
  { std::ifstream(started).get(); }  // the call is running; its answer never comes

  auto healthy = manager.call(config, "fine", "echo", {{"x", 1}});
  ASSERT_TRUE(healthy.ok()) << healthy.error();
  EXPECT_EQ(*healthy, R"({"x":1})");
  // Waiting for 0s only asks for the state. The stuck call must still be pending here, so the
  // healthy one has to be done within the 3 s bound.
  EXPECT_EQ(stuck.wait_for(0s), std::future_status::timeout)
      << "the healthy call waited for the stuck one";

  auto failed = stuck.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "MCP server did not answer tools/call within 3s; it was stopped");
  EXPECT_TRUE(testing::process_gone(std::stoi(*stuck_pid)));
  // The stopped connector has to leave the manager's list, or the next call would be sent to a
  // dead process.
  EXPECT_EQ(manager.running(), std::vector<std::string>{"fine"});

  // The next call starts the connector again.
  auto again = manager.call(config, "stuck", "pid", Json::object());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_NE(*again, *stuck_pid);
}

TEST(HostileConnector, HandshakeWithoutAnswerTimesOut) {
  TempDir dir;
  auto silent = testing::silent_connector(dir.path() / "pid", 0);
  auto client = McpClient::start(silent, 500ms);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), "MCP server did not answer initialize within 0.5s; it was stopped");
  // No client was returned to ask for the pid, so it comes from the file the connector wrote.
  auto pid = std::stoi(*read_file(dir.path() / "pid"));
  EXPECT_TRUE(testing::process_gone(pid));
}

TEST(HostileConnector, StandardErrorKeepsOnlyABoundedTail) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Fd read_end(fds[0]);
  // Needs a thread of its own: a pipe holds far less than 32 MB, so writing on this thread would
  // block before the drain began.
  std::thread writer([fd = fds[1]] {
    std::string line(999, 'x');
    line += '\n';
    for (int i = 0; i < 32 * 1024; ++i) (void)write_all(fd, line);  // 32 MB
    (void)write_all(fd, "tail 1\ntail 2\ntail 3\ntail 4\ntail 5\ntail 6\n");
    ::close(fd);
  });
  SharedText out;
  // Returns once the writer has closed its end, so the text is complete when it is checked.
  drain_stderr(std::move(read_end), out, -1);
  writer.join();
  EXPECT_LE(out.text.size(), kStderrTail);
  // The flood came first, so the six short lines survive only if the oldest text is what gets
  // dropped.
  EXPECT_EQ(with_stderr("failed", out), "failed\ntail 1\ntail 2\ntail 3\ntail 4\ntail 5\ntail 6");
}

}  // namespace
}  // namespace tolva
