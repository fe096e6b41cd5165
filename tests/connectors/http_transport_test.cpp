/*
 * Tests connectors reached over HTTP, from the splitting of event streams up to whole tool calls.
 * The reader and the address check are tested alone with tables of input. The other tests start a
 * server process, wait until it is ready and then talk to it through a client or a manager. One
 * server answers with event streams in a session, another with plain JSON, and a third never
 * answers, to show that waiting for it delays nobody else. A client owns its transport, so
 * dropping the client also ends the session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "connector_fixtures.hpp"
#include "lib/connectors/http_transport.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "lib/connectors/sse_reader.hpp"
#include "remote_servers.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::RemoteServer;

TEST(SseReader, SplitsEventsWhereverTheBytesBreak) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> events;
  };
  // The space after "data:" is optional and not part of the value, so "data: one" and "data:two"
  // give "one" and "two". An event is handed over only at the blank line that ends it.
  const Case cases[] = {
      {"one event", "data: {\"a\":1}\n\n", {"{\"a\":1}"}},
      {"two data lines joined", "data: one\ndata:two\n\n", {"one\ntwo"}},
      {"CRLF and CR line ends", "data: a\r\n\r\ndata: b\r\rdata: c\n\n", {"a", "b", "c"}},
      {"comments, ids and event names skipped",
       ": ping\nid: 7\nevent: message\ndata: x\n\n",
       {"x"}},
      {"an event without data is no event", "id: 1\n\n", {}},
      {"an unfinished event is not given", "data: half", {}},
  };
  for (const auto& c : cases) {
    // Fed whole, then one byte at a time: the same events.
    for (std::size_t piece : {c.stream.size(), std::size_t{1}}) {
      // A new reader for each piece size, because a reader keeps unfinished input between calls to
      // feed.
      std::vector<std::string> got;
      SseReader reader([&got](std::string_view data) -> Status {
        got.emplace_back(data);
        return {};
      });
      // With the piece as long as the stream this runs once; with a piece of 1 it also splits
      // every CRLF pair between two calls.
      for (std::size_t at = 0; at < c.stream.size(); at += piece) {
        ASSERT_TRUE(reader.feed(std::string_view(c.stream).substr(at, piece)).ok()) << c.what;
      }
      EXPECT_EQ(got, c.events) << c.what << " in pieces of " << piece;
    }
  }
  SseReader small([](std::string_view) -> Status { return {}; }, 10);
  // No line end is sent, so the limit has to apply to an event still being collected, not just to
  // finished ones.
  auto refused = small.feed("data: " + std::string(20, 'x'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "an event larger than 10 bytes");
}

TEST(HttpTransport, AddressesMustBeHttpsUnlessOnThisMachine) {
  struct Case {
    const char* url;
    bool ok;
  };
  // Plain http is accepted for loopback hosts only, and the host is compared whole:
  // 127.0.0.1.example.com merely begins like one. The scheme's case does not matter, and a user
  // name is refused even with https.
  const Case cases[] = {
      {"https://mcp.example.com/mcp", true},
      {"http://127.0.0.1:8080/mcp", true},
      {"http://localhost/mcp", true},
      {"http://[::1]:9/mcp", true},
      {"HTTPS://Example.com", true},
      {"http://example.com/mcp", false},
      {"http://127.0.0.1.example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"https://user@example.com/", false},
      {"https:///nohost", false},
      {"example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpTransport::check_url(c.url).ok(), c.ok) << c.url;
}

// The real servers: the everything server answers with event streams in a session, the SDK's
// transport in JSON mode answers with plain JSON and no session.
TEST(HttpTransport, SpeaksToRealServersInBothAnswerForms) {
  struct Case {
    const char* what;
    bool everything;
    const char* tool;
    Json arguments;
    const char* text;
  };
  const Case cases[] = {
      {"event streams and a session", true, "echo", {{"message", "hi"}}, "Echo: hi"},
      {"JSON answers, no session", false, "structured", Json::object(), R"({"temperature":21.5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Optional because the two kinds of server are constructed differently. It is declared before
    // the client, so the client is destroyed first and can still reach the server.
    std::optional<RemoteServer> server;
    if (c.everything) {
      server.emplace(RemoteServer::Everything{});
    } else {
      server.emplace("json");
    }
    ASSERT_TRUE(server->ready());
    auto transport = HttpTransport::open(server->url(c.everything ? "/mcp" : "/"), {});
    ASSERT_TRUE(transport.ok()) << transport.error();
    // Taken before the transport moves into the client, which then owns it. The pointer is valid
    // only as long as that client lives.
    HttpTransport* http = transport->get();
    auto client = McpClient::connect(std::move(*transport), 20s);
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ((*client)->revision(), "2025-06-18");
    // Only the everything server hands out a session, so in the other case there must be none.
    EXPECT_EQ(http->session().has_value(), c.everything);

    auto tools = (*client)->list_tools();
    ASSERT_TRUE(tools.ok()) << tools.error();
    bool listed = false;
    for (const auto& tool : *tools) listed = listed || tool.value("name", "") == c.tool;
    EXPECT_TRUE(listed);
    auto called = (*client)->call_tool(c.tool, c.arguments);
    ASSERT_TRUE(called.ok()) << called.error();
    EXPECT_EQ(*called, c.text);

    // The everything server keeps a stream of its own open and sends its log on it (at once,
    // then every 5 s); the SDK's server in JSON mode offers none.
    if (c.everything) {
      // Switches the server's log on, so that there is a message to wait for on its own stream.
      ASSERT_TRUE((*client)->call_tool("toggle-simulated-logging", Json::object()).ok());
      EXPECT_TRUE(http->wait_for_server_messages(1, 20s));
    } else {
      // Even a count of zero is not met when the server offers no stream.
      EXPECT_FALSE(http->wait_for_server_messages(0, 20s));
    }

    if (c.everything) {
      // Copied now, because the reset below destroys the transport that http points to.
      std::string session = *http->session();
      client->reset();
      // Dropping the client ends the session on the server.
      auto ended = server->wait_for_output("Received session termination request");
      ASSERT_TRUE(ended.has_value());
      EXPECT_NE(ended->find(session), std::string::npos) << *ended;
    }
  }
}

TEST(HttpTransport, ToolListPagesAndEveryResultKindArriveAsSent) {
  RemoteServer server("json");
  ASSERT_TRUE(server.ready());
  // The command is empty and the url set, so start connects to the server instead of running a
  // program.
  auto client = McpClient::start(McpServerConfig{"", {}, {}, true, server.url("/"), {}}, 20s);
  ASSERT_TRUE(client.ok()) << client.error();
  auto tools = (*client)->list_tools();
  ASSERT_TRUE(tools.ok()) << tools.error();
  std::vector<std::string> names;
  for (const auto& tool : *tools) names.push_back(tool.value("name", ""));
  // Comparing the whole list makes a missing, repeated or reordered tool fail.
  EXPECT_EQ(names, (std::vector<std::string>{"show_image", "link", "structured", "fails"}));
  EXPECT_EQ((*tools)[0]["annotations"], Json({{"readOnlyHint", true}}));

  struct Case {
    const char* tool;
    const char* member;
    Json expected;
  };
  const Case cases[] = {
      {"show_image", "/content/0/type", "image"},
      {"show_image", "/content/0/mimeType", "image/png"},
      {"link", "/content/0/type", "resource_link"},
      {"link", "/content/0/uri", "file:///notes/today.md"},
      {"structured", "/structuredContent", {{"temperature", 21.5}}},
      {"fails", "/isError", true},
  };
  for (const auto& c : cases) {
    // This call returns the result as the server sent it: for "fails" it succeeds and carries
    // isError, which call_tool below turns into an error.
    auto result = (*client)->call_tool_result(c.tool, Json::object());
    ASSERT_TRUE(result.ok()) << result.error();
    // An absent member gives null here, so it fails the comparison instead of throwing.
    EXPECT_EQ(result->value(Json::json_pointer(c.member), Json()), c.expected)
        << c.tool << c.member;
  }
  // What the model reads of each kind.
  struct Read {
    const char* tool;
    const char* text;
  };
  const Read reads[] = {
      {"show_image", "[image image/png, 70 bytes]"},
      {"link", "[resource link: today.md <file:///notes/today.md>]"},
      {"structured", R"({"temperature":21.5})"},
  };
  for (const auto& r : reads) {
    auto text = (*client)->call_tool(r.tool, Json::object());
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, r.text) << r.tool;
  }
  auto image = (*client)->call_tool_output("show_image", Json::object());
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->images.size(), 1u);
  EXPECT_EQ(image->images[0].mime_type, "image/png");
  // The data is still base64: 96 characters stand for 72 bytes, less two of padding, which makes
  // the 70 bytes named in the text above.
  EXPECT_EQ(image->images[0].data.size(), 96u);
  auto failed = (*client)->call_tool("fails", Json::object());
  ASSERT_FALSE(failed.ok());
  // Only the beginning is fixed; what follows is the tool's own text.
  EXPECT_EQ(failed.error().rfind("tool reported an error: ", 0), 0u) << failed.error();
}

TEST(HttpTransport, AHungRemoteServerHoldsUpNoOtherConnector) {
  RemoteServer hung("hang");
  ASSERT_TRUE(hung.ready());
  testing::TempDir dir;
  auto config = mcp_config_path(dir.path());
  McpServerEntry remote{"a-remote", "", {}, {}, true, {}};
  remote.url = hung.url("/");
  ASSERT_TRUE(
      save_servers(config, {remote, testing::entry_for("fine", testing::fake_connector())}).ok());
  // The 2 s bound a request and the 300 ms a listing's wait, so the listing can return while the
  // remote server is still silent.
  McpManager manager(McpManager::kTestBound, 2s, 300ms);

  // Runs on its own thread, because the call returns only when it fails and the healthy connector
  // has to be used meanwhile.
  auto stuck = std::async(std::launch::async, [&] {
    return manager.call(config, "a-remote", "anything", Json::object());
  });
  OrderedJson tools = manager.list_all_tools(config);
  // Both belong to the healthy connector; the remote one is left out and does not fail the
  // listing.
  ASSERT_EQ(tools.size(), 2u);
  for (const auto& tool : tools) EXPECT_EQ(tool["server"], "fine");
  auto echoed = manager.call(config, "fine", "echo", {{"ok", true}});
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(*echoed, R"({"ok":true})");

  // The call meets the server's silence itself, or the listing's attempt at it first.
  auto failed = stuck.get();
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error() ==
                  "MCP server did not answer initialize within 2s; the connection was closed" ||
              failed.error() == "MCP connector 'a-remote' is still busy with another call")
      << failed.error();
}

}  // namespace
}  // namespace tolva
