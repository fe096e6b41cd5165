/*
 * Drives McpClient against a scripted connector process and checks both what it writes and what it
 * hands back. FAKE_* environment variables passed to fake_connector() choose how the child
 * behaves; McpClient::start runs the handshake, and the test then lists or calls tools on the
 * client it gets. Failures are returned as values whose text the tests mostly compare whole, so
 * rewording a message in the client breaks them here. The last tests cover how the program is
 * found, what happens after it dies and which processes end with the client.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::fake_connector;
using testing::TempDir;

// A failed start is recorded with EXPECT, which does not end the calling test. The caller
// therefore has to check for null before it uses the client.
std::unique_ptr<McpClient> start_or_fail(const McpServerConfig& config) {
  auto client = McpClient::start(config);
  EXPECT_TRUE(client.ok()) << client.error();
  return client.ok() ? std::move(*client) : nullptr;
}

// A tool object without a name yields an empty string, so the gap shows up in the comparison
// instead of shortening the list.
std::vector<std::string> tool_names(const Json& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.value("name", ""));
  return names;
}

// Compares whole lines as the connector received them, so a member added to any of these messages
// has to be added here too.
TEST(McpClient, WritesTheHandshakeAndNumbersRequestsFromOne) {
  TempDir dir;
  auto log = dir.path() / "requests.log";
  auto client = start_or_fail(fake_connector({{"FAKE_LOG", log.string()}}));
  ASSERT_TRUE(client);
  auto tools = client->list_tools();
  ASSERT_TRUE(tools.ok()) << tools.error();

  // Reading the log now relies on the connector logging a message before it answers it: list_tools
  // has returned, so the third line must already be there.
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  // Json keeps object keys sorted, which is why "id" comes before "jsonrpc" and "capabilities"
  // before "clientInfo". A new member belongs at its sorted place.
  EXPECT_EQ(lines[0],
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"tolva","version":"0.1.0"},"protocolVersion":"2025-06-18"}})");
  // The notification carries no id and uses up no number, so the request after it has id 2 and not
  // 3.
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(lines[2], R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
}

TEST(McpClient, AcceptsEveryRevisionItSpeaksAndRefusesOthers) {
  struct Case {
    const char* answered;
    const char* error;  // null when the handshake succeeds
  };
  const Case cases[] = {
      {"2025-06-18", nullptr},
      {"2025-03-26", nullptr},
      {"2024-11-05", nullptr},
      {"2099-01-01",
       "MCP server speaks protocol revision \"2099-01-01\", which Tolva does not support"},
      {"none", "MCP server did not say which protocol revision it speaks"},
  };
  // An accepted revision must be the one revision() reports and must leave a connection that still
  // answers, hence the listing after the handshake. A refused one gives no client at all, just the
  // error from start().
  for (const auto& c : cases) {
    auto client = McpClient::start(fake_connector({{"FAKE_REVISION", c.answered}}));
    if (c.error == nullptr) {
      ASSERT_TRUE(client.ok()) << c.answered << ": " << client.error();
      EXPECT_EQ((*client)->revision(), c.answered);
      EXPECT_TRUE((*client)->list_tools().ok()) << c.answered;
    } else {
      ASSERT_FALSE(client.ok()) << c.answered;
      EXPECT_EQ(client.error(), c.error);
    }
  }
}

TEST(McpClient, ToolListingFollowsCursorsWithinItsBounds) {
  // Returns an empty list after a failed start or listing. The size check in the loop then stops
  // the test before any name is compared.
  auto names_for = [](const char* pages, std::size_t max_tools) {
    auto client = McpClient::start(fake_connector({{"FAKE_PAGES", pages}}));
    EXPECT_TRUE(client.ok()) << client.error();
    if (!client) return std::vector<std::string>{};
    auto tools = (*client)->list_tools(max_tools);
    EXPECT_TRUE(tools.ok()) << tools.error();
    return tools ? tool_names(*tools) : std::vector<std::string>{};
  };
  struct Case {
    const char* pages;
    std::size_t max_tools;
    std::size_t listed;
  };
  // Each page holds one tool. With three pages and a limit of 2 the listing ends after page0 and
  // page1. With endless pages and a limit of 1000 it is the page bound that ends it, giving
  // kMaxPages tools.
  const Case cases[] = {
      {"1", 100, 1},
      {"3", 100, 3},
      {"3", 2, 2},
      // A server that always has another page is read for a bounded number of pages.
      {"endless", 1000, McpClient::kMaxPages},
  };
  for (const auto& c : cases) {
    auto names = names_for(c.pages, c.max_tools);
    ASSERT_EQ(names.size(), c.listed) << c.pages;
    // Matching the names by position shows that the cursors were followed in order and that no
    // page was read twice.
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], "page" + std::to_string(i));
  }
}

TEST(McpClient, OnlyImagesTheChatCanShowSafelyAreKept) {
  auto image = [](const char* mime, std::string data) {
    return Json{{"type", "image"}, {"mimeType", mime}, {"data", std::move(data)}};
  };
  struct Case {
    const char* what;
    Json content;
    std::vector<std::string> kept;  // mime types
  };
  // An empty last member means that nothing may be kept. The oversized image consists of valid
  // base64 characters, so it is refused for its length and not for its alphabet. Five valid images
  // give four, the most that one result may carry.
  const Case cases[] = {
      {"a PNG and a JPEG",
       Json::array({image("image/png", "AA=="), image("image/jpeg", "AAAA")}),
       {"image/png", "image/jpeg"}},
      {"SVG can hold script", Json::array({image("image/svg+xml", "AA==")}), {}},
      {"data that is no base64", Json::array({image("image/png", "<script>")}), {}},
      {"empty data", Json::array({image("image/png", "")}), {}},
      {"too large", Json::array({image("image/png", std::string(kMaxImageData + 4, 'A'))}), {}},
      {"more than four",
       Json::array({image("image/png", "AA=="), image("image/png", "AA=="),
                    image("image/png", "AA=="), image("image/png", "AA=="),
                    image("image/png", "AA==")}),
       {"image/png", "image/png", "image/png", "image/png"}},
      {"text only", Json::array({{{"type", "text"}, {"text", "hi"}}}), {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> kept;
    // result_images takes a whole tool result, so the list is wrapped in "content" as a connector
    // would send it.
    for (const auto& i : result_images(Json{{"content", c.content}})) kept.push_back(i.mime_type);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(McpClient, SkipsWhatIsNotTheResponse) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
  };
  // The 999 lines sit right at the limit that the next test crosses with one more. The string id
  // checks that an answer is matched by its value even when its type differs. A process blocks
  // once a pipe that nobody reads is full, so the 5000 lines check that standard error does not
  // hold up the answers.
  const Case cases[] = {
      {"a banner line before each answer", {{"FAKE_BANNER", "1"}}},
      {"999 banner lines: the answer is line 1000", {{"FAKE_BANNER", "999"}}},
      {"notifications, requests and answers to other ids", {{"FAKE_NOISE", "1"}}},
      {"an answer with the id as a string", {{"FAKE_STRING_ID", "1"}}},
      {"a connector logging to standard error", {{"FAKE_STDERR_LINES", "5000"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = start_or_fail(fake_connector(c.env));
    // The failure is already recorded, so the remaining cases still run.
    if (!client) continue;
    auto tools = client->list_tools();
    ASSERT_TRUE(tools.ok()) << tools.error();
    EXPECT_EQ(tool_names(*tools), (std::vector<std::string>{"echo", "bare"}));
    auto echoed = client->call_tool("echo", {{"x", 1}});
    ASSERT_TRUE(echoed.ok()) << echoed.error();
    EXPECT_EQ(*echoed, R"({"x":1})");
  }
}

TEST(McpClient, GivesUpAfterAThousandLinesWithoutTheResponse) {
  auto client = McpClient::start(fake_connector({{"FAKE_BANNER", "1000"}}));
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), "no response from MCP server");
}

TEST(McpClient, FailedHandshakeGivesTheConnectorsError) {
  auto client = McpClient::start(fake_connector({{"FAKE_INIT_ERROR", "1"}}));
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error(), R"(MCP error: {"code":-32600,"message":"unsupported"})");
}

TEST(McpClient, ToolResults) {
  struct Case {
    const char* tool;
    bool ok;
    std::string text;
  };
  // Texts are joined with a newline, and a result without content is shown as its JSON. A result
  // marked isError becomes a failure that carries the whole result, and when an answer has both an
  // error and a result, the error wins.
  const Case cases[] = {
      {"two_texts", true, "first\nsecond"},
      // An image reads as what it is, never as its bytes.
      {"empty_and_image", true, "[image image/png, 1 bytes]"},
      {"no_content", true, R"({"structured":1})"},
      {"no_result", true, "null"},
      {"fails", false,
       R"(tool reported an error: {"content":[{"text":"bad input","type":"text"}],"isError":true})"},
      {"error_and_result", false, R"(MCP error: {"code":-32000,"message":"boom"})"},
      {"unknown_tool", false,
       R"(MCP error: {"code":-32602,"message":"Unknown tool: unknown_tool"})"},
  };
  // One client serves all the rows, so a call that fails must leave the connection usable for the
  // next one.
  auto client = start_or_fail(fake_connector());
  ASSERT_TRUE(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto result = client->call_tool(c.tool, Json::object());
    ASSERT_EQ(result.ok(), c.ok);
    EXPECT_EQ(c.ok ? *result : result.error(), c.text);
  }
}

TEST(McpClient, ListingWithoutResultIsEmpty) {
  auto client = start_or_fail(fake_connector({{"FAKE_EMPTY_LIST", "1"}}));
  ASSERT_TRUE(client);
  // The listing succeeds with an empty array and not null, so callers can loop over it without a
  // check of their own.
  auto tools = client->list_tools();
  ASSERT_TRUE(tools.ok()) << tools.error();
  EXPECT_EQ(*tools, Json::array());
}

TEST(McpClient, StartFailuresNameTheProgram) {
  TempDir dir;
  auto not_executable = dir.path() / "plain.txt";
  ASSERT_TRUE(write_file_atomic(not_executable, "text").ok());
  // Added when the program was not found, but not in the last case: there the path was right and
  // the file merely lacks the right to execute.
  const std::string hint = ". Give the full path to the program, or one on Tolva's PATH.";
  struct Case {
    std::string command;
    std::string error;
  };
  const Case cases[] = {
      {"no-such-connector-program",
       "could not run 'no-such-connector-program': No such file or directory (os error 2)" + hint},
      {"/no/such/dir/program",
       "could not run '/no/such/dir/program': No such file or directory (os error 2)" + hint},
      {not_executable.string(),
       "could not run '" + not_executable.string() + "': Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    auto client = McpClient::start(McpServerConfig{c.command, {}, {}, true});
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error(), c.error);
  }
}

TEST(McpClient, BareCommandIsLookedUpOnTheConnectorsPath) {
  TempDir dir;
  // The script gets the full path of node because the connector will run with a PATH that holds
  // just the temporary directory, where a bare "node" would not be found.
  auto node = find_on_path("node", std::getenv("PATH"));
  ASSERT_TRUE(node);
  auto script = dir.path() / "my-connector";
  ASSERT_TRUE(write_file_atomic(script, "#!/bin/sh\nexec " + *node + " " +
                                            testing::fake_connector().args[0] + "\n")
                  .ok());
  ::chmod(script.c_str(), 0755);

  McpServerConfig config{"my-connector", {}, {}, true};
  auto without = McpClient::start(config);
  ASSERT_FALSE(without.ok());
  EXPECT_NE(without.error().find("Give the full path"), std::string::npos);

  // The directory is put on the connector's own PATH and the test's environment stays as it was,
  // so this start works only if the lookup uses the configured value.
  config.env["PATH"] = dir.path().string();
  auto with = McpClient::start(config);
  ASSERT_TRUE(with.ok()) << with.error();
  auto tools = (*with)->list_tools();
  ASSERT_TRUE(tools.ok()) << tools.error();
  EXPECT_EQ(tools->size(), 2u);
}

TEST(McpClient, DeadConnectorFailsEveryLaterRequestAtOnce) {
  // "crash_leaving_child" exits while a process it started still holds both pipes: without
  // watching the exit, the next request would wait on that process for ever.
  for (const char* crash : {"crash", "crash_leaving_child"}) {
    SCOPED_TRACE(crash);
    auto client = start_or_fail(fake_connector());
    ASSERT_TRUE(client);
    auto first = client->call_tool(crash, Json::object());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "MCP server closed its stdout");
    for (int i = 0; i < 2; ++i) {
      auto later = client->call_tool("echo", Json::object());
      ASSERT_FALSE(later.ok());
      // Which text appears depends on what the client meets first: the end of the connector's
      // output, or a write into a pipe that has no reader left, which is error 32.
      EXPECT_TRUE(later.error() == "MCP server closed its stdout" ||
                  later.error() == "Broken pipe (os error 32)")
          << later.error();
    }
  }
}

TEST(McpClient, DroppingTheClientStopsItsWholeProcessGroup) {
  auto client = start_or_fail(fake_connector());
  ASSERT_TRUE(client);
  auto grandchild = client->call_tool("grandchild", Json::object());
  ASSERT_TRUE(grandchild.ok()) << grandchild.error();
  pid_t grandchild_pid = std::stoi(*grandchild);
  // Read before the reset below, since the process can no longer be asked for once the client is
  // gone.
  pid_t connector_pid = client->process()->pid();
  // Without this check the test would also pass if the grandchild had ended by itself.
  ASSERT_FALSE(testing::process_gone(grandchild_pid));

  client.reset();
  // The connector is reaped at once, so no zombie of ours is left behind.
  EXPECT_TRUE(testing::process_gone(connector_pid));
  // The grandchild is not a child of this process, so the test cannot reap it and has to allow
  // some time for it to disappear.
  EXPECT_TRUE(testing::ends_within(grandchild_pid, 10000));
}

}  // namespace
}  // namespace tolva
