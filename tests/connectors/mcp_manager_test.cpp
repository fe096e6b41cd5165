/*
 * Exercises the connector manager through the app's commands: listing tools of several connectors,
 * calling and testing them, and saving the configuration while they run. A listing or a call
 * starts the connectors it needs, later calls reuse them, and a save stops them, so the tests use
 * running() and process ids to see which process is there. The last two tests hold the scripted
 * connector at a known point with named pipes and check what can go on in the meantime.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::entry_json;
using testing::fake_connector;

class McpManagerCommands : public ::testing::Test {
 protected:
  // The ASSERT ends this helper and not the test that called it, so after a failed save the test
  // goes on with the failure recorded.
  void save(const Json& servers) {
    auto r = t.call("mcp_set_servers", {{"servers", servers}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  Result<OrderedJson> call(const std::string& server, const std::string& tool,
                           const Json& args = Json::object()) {
    return t.call("mcp_call_tool", {{"server", server}, {"name", tool}, {"args", args}});
  }
  // Collects one member of every listed tool, in listing order. Anything that is not a string
  // becomes "null", which lets a test expect a tool without a description. The member has to be
  // present, since the lookup on a const object does not add it.
  std::vector<std::string> listed(const char* member) {
    auto r = t.call("mcp_list_tools");
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::string> out;
    for (const auto& tool : *r) {
      out.push_back(tool[member].is_string() ? tool[member].get<std::string>() : "null");
    }
    return out;
  }

  // Has to stay above t, which is built from it and must be destroyed first.
  testing::MemoryCredentials store;
  testing::TestApp t{store};
};

TEST_F(McpManagerCommands, RealConnectorsListCallTestAndRestartAfterASave) {
  auto root = t.dir.path() / "files";
  std::filesystem::create_directories(root);
  ASSERT_TRUE(write_file_atomic(root / "note.txt", "hello from a file").ok());
  auto memory_file = t.dir.path() / "memory.jsonl";
  // Saved with "memory" first, so the order checked below comes from sorting by name and not from
  // the save.
  save(Json::array({entry_json("memory", testing::memory_connector(memory_file)),
                    entry_json("files", testing::filesystem_connector(root))}));

  auto tools = t.call("mcp_list_tools");
  ASSERT_TRUE(tools.ok()) << tools.error();
  std::vector<std::string> servers = listed("server");
  auto first_memory = std::find(servers.begin(), servers.end(), "memory");
  ASSERT_NE(first_memory, servers.end());
  // Everything before the first "memory" must be "files" and everything from there on "memory".
  // This checks the order and the grouping without fixing how many tools either server offers.
  EXPECT_TRUE(std::all_of(servers.begin(), first_memory, [](auto& s) { return s == "files"; }));
  EXPECT_TRUE(std::all_of(first_memory, servers.end(), [](auto& s) { return s == "memory"; }));
  std::vector<std::string> names = listed("name");
  for (const char* expected :
       {"read_text_file", "list_directory", "create_entities", "read_graph"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
  const auto& one = (*tools)[0];
  // The filesystem server marks its tools with behaviour hints; those come last.
  std::vector<std::string> keys;
  for (const auto& [k, v] : one.items()) keys.push_back(k);
  // The hints are optional, so a tool has four or five members.
  if (keys.size() == 5) {
    EXPECT_EQ(keys.back(), "annotations");
  }
  // The limit keeps resize from adding empty strings when there are fewer than four members.
  keys.resize(std::min<std::size_t>(keys.size(), 4));
  EXPECT_EQ(std::vector<std::string>({"server", "name", "description", "inputSchema"}), keys);
  EXPECT_TRUE(one["inputSchema"].is_object());

  auto read = call("files", "read_text_file", {{"path", (root / "note.txt").string()}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "hello from a file");

  auto created = call("memory", "create_entities",
                      {{"entities", Json::array({{{"name", "Tolva"},
                                                  {"entityType", "project"},
                                                  {"observations", {"runs connectors"}}}})}});
  ASSERT_TRUE(created.ok()) << created.error();

  auto tested = t.call("mcp_test_server",
                       {{"server", entry_json("memory", testing::memory_connector(memory_file))}});
  ASSERT_TRUE(tested.ok()) << tested.error();
  EXPECT_EQ((*tested)["ok"], true);
  EXPECT_FALSE(tested->contains("error"));

  // The save stops both connectors; the next call starts memory again from the file.
  auto listed_servers = t.call("mcp_get_servers");
  // The list goes back unchanged, and that alone is enough to stop the connectors.
  save(Json::parse(listed_servers->dump()));
  EXPECT_TRUE(t.state.connectors->running().empty());
  auto graph = call("memory", "read_graph");
  ASSERT_TRUE(graph.ok()) << graph.error();
  EXPECT_NE(graph->get<std::string>().find("runs connectors"), std::string::npos);
  // "files" is missing because a call starts just the connector it names; it would start again
  // with its own next call or with a listing.
  EXPECT_EQ(t.state.connectors->running(), std::vector<std::string>{"memory"});
}

TEST_F(McpManagerCommands, ListingOrderSkipsAndCallFailures) {
  auto off = fake_connector();
  off.enabled = false;
  save(Json::array(
      {entry_json("b-fake", fake_connector()), entry_json("c-off", off),
       entry_json("a-missing", McpServerConfig{"no-such-connector-program", {}, {}, true}),
       entry_json("a-fake", fake_connector({{"FAKE_TOOL_NAME", "third"}}))}));

  // Sorted by connector name, with the tools in the order their connector gave them. "a-missing"
  // cannot start and "c-off" is turned off; both are left out and the listing still succeeds.
  EXPECT_EQ(listed("server"),
            (std::vector<std::string>{"a-fake", "a-fake", "a-fake", "b-fake", "b-fake"}));
  EXPECT_EQ(listed("name"), (std::vector<std::string>{"echo", "bare", "third", "echo", "bare"}));
  EXPECT_EQ(listed("description"),
            (std::vector<std::string>{"Echoes its arguments.", "null", "null",
                                      "Echoes its arguments.", "null"}));

  struct Case {
    const char* server;
    std::string error;
  };
  // A call, unlike the listing, reports why a connector cannot be used. "A-FAKE" shows that names
  // are matched by exact case.
  const Case cases[] = {
      {"a-missing",
       "could not run 'no-such-connector-program': No such file or directory (os "
       "error 2). Give the full path to the program, or one on Tolva's PATH."},
      {"A-FAKE", "no MCP connector named 'A-FAKE'"},
      {"c-off", "MCP connector 'c-off' is turned off"},
  };
  for (const auto& c : cases) {
    auto r = call(c.server, "echo");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  // The failed calls started nothing: these two have been running since the listing.
  EXPECT_EQ(t.state.connectors->running(), (std::vector<std::string>{"a-fake", "b-fake"}));

  auto echoed = call("a-fake", "echo", {{"k", "v"}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(*echoed, R"({"k":"v"})");
}

TEST_F(McpManagerCommands, CrashedConnectorKeepsFailingUntilTheNextSave) {
  save(Json::array({entry_json("fake", fake_connector())}));
  auto crashed = call("fake", "crash");
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error(), "MCP server closed its stdout");
  // The manager holds on to the dead connector and does not start a new one for the next call, so
  // a program that keeps crashing is not restarted again and again.
  EXPECT_FALSE(call("fake", "echo").ok());
  // The listing itself succeeds; the dead connector just contributes no tools.
  EXPECT_TRUE(listed("name").empty());

  // Saving the list as it was read is enough to let go of the dead connector, and the call after
  // it starts a new one.
  save(Json::parse(t.call("mcp_get_servers")->dump()));
  auto again = call("fake", "echo");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "{}");
}

TEST_F(McpManagerCommands, ListingsInFlightNeverKeepACallWaiting) {
  auto fifo = t.dir.path() / "list-wait";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // "a-stuck" answers a listing only after something is written to the named pipe. It also sorts
  // before "fine", so it is the first connector in every listing.
  save(Json::array({entry_json("a-stuck", fake_connector({{"FAKE_LIST_WAIT", fifo.string()}})),
                    entry_json("fine", fake_connector())}));
  // Long enough that no listing ends before the stuck connector is let go.
  t.app.connectors.set_list_wait(30s);
  // More listings than the connectors' pool has threads, all waiting on the stuck connector.
  std::vector<std::future<Result<OrderedJson>>> listings;
  for (int i = 0; i < 12; ++i) {
    // Each listing gets a thread of its own, because t.call does not return until the answer is
    // there.
    listings.push_back(std::async(std::launch::async, [this] { return t.call("mcp_list_tools"); }));
  }
  auto echoed = call("fine", "echo", {{"n", 3}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(*echoed, R"({"n":3})");
  std::size_t pending = 0;
  // Waiting for no time at all just asks whether the listing is done; a timeout means it is not,
  // and counts as 1.
  for (auto& listing : listings) pending += listing.wait_for(0s) == std::future_status::timeout;
  // Every listing still waits: the call did not queue behind any of them.
  EXPECT_EQ(pending, listings.size());
  { std::ofstream(fifo) << "go\n"; }
  // The line written to the pipe lets the stuck connector go on. Every listing must then succeed,
  // and no tool may come from a connector other than these two.
  for (auto& listing : listings) {
    auto tools = listing.get();
    ASSERT_TRUE(tools.ok()) << tools.error();
    for (const auto& tool : *tools)
      EXPECT_TRUE(tool["server"] == "fine" || tool["server"] == "a-stuck");
  }
}

TEST_F(McpManagerCommands, SaveDuringABusyCallDoesNotWaitForIt) {
  save(Json::array({entry_json("fake", fake_connector())}));
  // Starts the connector before the blocking call and notes its process id, by which the end of
  // the test recognises it.
  auto pid = call("fake", "pid");
  ASSERT_TRUE(pid.ok()) << pid.error();

  // The tool signals through "started" that it is running and then waits on "release". Opening a
  // named pipe blocks until the other end is opened too, so the steps keep their order without
  // sleeps.
  auto started = t.dir.path() / "started";
  auto release = t.dir.path() / "release";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  // Has to outlive the callback, which refers to it; busy.get() further down waits until the
  // callback has set the answer.
  std::promise<Result<OrderedJson>> answer;
  auto busy = answer.get_future();
  // dispatch hands the answer to a callback, which leaves this thread free to go on while the tool
  // blocks. t.call would wait for it.
  t.commands.dispatch(t.app, "mcp_call_tool",
                      {{"server", "fake"},
                       {"name", "block"},
                       {"args", {{"started", started.string()}, {"release", release.string()}}}},
                      [&answer](Result<OrderedJson> r) { answer.set_value(std::move(r)); });
  { std::ifstream(started).get(); }  // the tool is now running and holds the manager

  // Run the save elsewhere so that a save which waited would fail this test, not hang it.
  auto saving = std::async(std::launch::async, [&] {
    return t.call("mcp_set_servers",
                  {{"servers", Json::array({entry_json("fake", fake_connector())})}});
  });
  // The result is noted first and checked after the release. A save that did wait can then finish
  // too, and the test fails with its message instead of hanging.
  bool returned = saving.wait_for(10s) == std::future_status::ready;
  { std::ofstream(release) << "done\n"; }
  ASSERT_TRUE(returned) << "the save waited for the busy connector";
  ASSERT_TRUE(saving.get().ok());

  // The save did not cut the call short: it still returns "done", the line written to the release
  // pipe.
  auto result = busy.get();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "done");
  // The busy connector was stopped when its call ended; the next call starts a new one.
  EXPECT_TRUE(testing::process_gone(std::stoi(pid->get<std::string>())));
  EXPECT_TRUE(t.state.connectors->running().empty());
  auto fresh = call("fake", "pid");
  ASSERT_TRUE(fresh.ok());
  // A different id shows that the call was answered by a new process.
  EXPECT_NE(*fresh, *pid);
}

}  // namespace
}  // namespace tolva
