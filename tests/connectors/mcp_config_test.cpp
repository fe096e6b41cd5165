/*
 * Pins the format of mcp.json and the behaviour of the commands that read and write it. The first
 * tests call the parser, the writer and the merge of stored values directly; the fixture tests go
 * through mcp_set_servers and mcp_get_servers of a test app and then look at the file. Values make
 * a round trip: the listing blanks those of variables and headers, the caller sends the list back,
 * and the save fills the blanks from the stored file. A blank value thus means "keep what is
 * stored", while a name left out means "delete it".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connector_fixtures.hpp"
#include "lib/base/atomic_file.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

TEST(McpConfigFile, AnythingInvalidReadsAsNoConnectors) {
  // One bad entry discards the whole file: in the fifth text "a" is complete, but "b" has no
  // command, so "a" is lost as well. Repeated names are refused at the top level for "mcpServers"
  // and inside an entry for "command", where many JSON parsers would quietly keep one of the two.
  // The last text is an ordinary string because a raw one would not turn \xff into the single byte
  // that makes it invalid UTF-8.
  const char* invalid[] = {
      "not json",
      R"([])",
      R"({"mcpServers": []})",
      R"({"mcpServers": null})",
      R"({"mcpServers": {"a": {"command": "x"}, "b": {"args": ["y"]}}})",
      R"({"mcpServers": {"a": {"command": 1}}})",
      R"({"mcpServers": {"a": {"command": "x", "args": "y"}}})",
      R"({"mcpServers": {"a": {"command": "x", "args": ["y", 2]}}})",
      R"({"mcpServers": {"a": {"command": "x", "env": {"K": 1}}}})",
      R"({"mcpServers": {"a": {"command": "x", "enabled": "yes"}}})",
      R"({"mcpServers": {"a": "x"}})",
      R"({"mcpServers": {"a": {"command": "x"}}, "mcpServers": {"b": {"command": "y"}}})",
      R"({"mcpServers": {"a": {"command": "x", "command": "y"}}})",
      "{\"mcpServers\": {\"a\": {\"command\": \"x\xff\"}}}",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    // No value at all is a different result from the empty configuration that the next test gets
    // from a valid file.
    EXPECT_FALSE(parse_config(text).has_value());
  }
}

TEST(McpConfigFile, ValidFilesKeepWhatTheyConfigure) {
  // Leaving "mcpServers" out is valid and means no connectors, whereas the test above refuses it
  // as null. The repeated "other" does no harm because nothing reads it.
  auto none = parse_config(R"({"other": 1, "other": 2})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Repeated names are accepted wherever the content is not used: inside "extra", and for
  // "unknown" within an entry.
  auto config = parse_config(R"({
    "extra": {"x": {"command": "a", "command": "b"}},
    "mcpServers": {
      "b": {"command": "run-b", "args": ["--x", "y"], "env": {"K": "v"}, "enabled": false,
            "unknown": true, "unknown": false},
      "a": {"command": "run-a"}
    }})");
  ASSERT_TRUE(config);
  ASSERT_EQ(config->size(), 2u);
  // Connectors are ordered by name, so "a" comes first although the file lists "b" before it.
  EXPECT_EQ(config->begin()->first, "a");
  const auto& a = config->at("a");
  EXPECT_EQ(a.command, "run-a");
  EXPECT_TRUE(a.args.empty());
  EXPECT_TRUE(a.env.empty());
  // A connector that does not say otherwise is turned on.
  EXPECT_TRUE(a.enabled);
  const auto& b = config->at("b");
  EXPECT_EQ(b.args, (std::vector<std::string>{"--x", "y"}));
  EXPECT_EQ(b.env, (std::map<std::string, std::string>{{"K", "v"}}));
  EXPECT_FALSE(b.enabled);
}

TEST(McpConfigFile, WrittenWithDefaultsLeftOut) {
  McpConfig config;
  // The braces fill command, args, env and enabled in that order. "b" is inserted first and still
  // written second, because the map sorts by name.
  config["b"] = McpServerConfig{"run-b", {"--x"}, {{"K", "v"}}, false};
  config["a"] = McpServerConfig{"run-a", {}, {}, true};
  // Empty args, empty env and enabled set to true are left out, which parse_config reads back as
  // the same values. Members come in a fixed order, command first, and not alphabetically. There
  // is no newline at the end of the text.
  EXPECT_EQ(config_text(config),
            "{\n"
            "  \"mcpServers\": {\n"
            "    \"a\": {\n"
            "      \"command\": \"run-a\"\n"
            "    },\n"
            "    \"b\": {\n"
            "      \"command\": \"run-b\",\n"
            "      \"args\": [\n"
            "        \"--x\"\n"
            "      ],\n"
            "      \"env\": {\n"
            "        \"K\": \"v\"\n"
            "      },\n"
            "      \"enabled\": false\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(config_text({}), "{\n  \"mcpServers\": {}\n}");
}

TEST(McpConfigFile, MergeKeepsStoredValuesOnlyForBlankNames) {
  McpConfig stored;
  stored["svc"] = McpServerConfig{"x", {}, {{"TOKEN", "stored"}, {"OTHER", "o"}}, true};
  // TOKEN is blank and stored, so it becomes "stored". NEW is blank with nothing stored and stays
  // blank. OTHER was typed, so "typed" wins over the stored "o".
  McpServerEntry entry{"svc", "x", {}, {{"TOKEN", ""}, {"NEW", ""}, {"OTHER", "typed"}}, true, {}};
  merge_stored_env(stored, entry);
  EXPECT_EQ(entry.env, (std::map<std::string, std::string>{
                           {"TOKEN", "stored"}, {"NEW", ""}, {"OTHER", "typed"}}));

  // Connector names are matched by exact case: "Svc" does not find "svc", and its blank stays
  // blank.
  McpServerEntry other{"Svc", "x", {}, {{"TOKEN", ""}}, true, {}};
  merge_stored_env(stored, other);
  EXPECT_EQ(other.env.at("TOKEN"), "");
}

// Runs the commands on a test app with credentials kept in memory. The test framework builds a new
// fixture for each test, so neither the file nor the recorded events carry over.
class McpConfigCommands : public ::testing::Test {
 protected:
  // Saves the list and returns what a listing then shows. Going through text turns the ordered
  // JSON into Json, so comparisons with the result do not depend on the order of members.
  Json saved_list(const Json& servers) {
    auto r = t.call("mcp_set_servers", {{"servers", servers}});
    EXPECT_TRUE(r.ok()) << r.error();
    auto list = t.call("mcp_get_servers");
    EXPECT_TRUE(list.ok()) << list.error();
    return Json::parse(list->dump());
  }
  // A missing or unreadable file gives an empty string, which fails the comparison with the
  // expected text.
  std::string file_text() { return read_file(t.file("mcp.json")).value_or(""); }

  // Declared before t, which is built from it. Members are constructed in this order and destroyed
  // in reverse, so the store outlives the app.
  testing::MemoryCredentials store;
  TestApp t{store};
};

TEST_F(McpConfigCommands, PathIsInTheDataDirectory) {
  auto r = t.call("mcp_config_path");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, t.file("mcp.json").string());
}

TEST_F(McpConfigCommands, NoFileListsNothing) {
  auto r = t.call("mcp_get_servers");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, OrderedJson::array());
}

TEST_F(McpConfigCommands, SaveTrimsNamesDropsUnusableEntriesAndKeepsTheLastDuplicate) {
  // Five entries leave two. "spaced" loses the blanks around its name but keeps those in its
  // command, the second "dup" replaces the first together with its enabled flag, and an entry
  // whose name or command is blank is dropped without an error.
  Json list = saved_list(Json::array({
      {{"id", "  spaced  "}, {"command", " run "}},
      {{"id", "dup"}, {"command", "first"}},
      {{"id", "dup"}, {"command", "second"}, {"enabled", false}},
      {{"id", "blank-command"}, {"command", "   "}},
      {{"id", "  "}, {"command", "nameless"}},
  }));
  // The listing spells out args, env and enabled even where the file leaves them out as defaults.
  EXPECT_EQ(list, Json::parse(R"([
      {"id": "dup", "command": "second", "args": [], "env": {}, "enabled": false},
      {"id": "spaced", "command": " run ", "args": [], "env": {}, "enabled": true}])"));
  EXPECT_EQ(file_text(),
            "{\n  \"mcpServers\": {\n    \"dup\": {\n      \"command\": \"second\",\n"
            "      \"enabled\": false\n    },\n    \"spaced\": {\n      \"command\": \" run \"\n"
            "    }\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat(t.file("mcp.json").c_str(), &st), 0);
  // The file can hold tokens in plain text, so no one but its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto events = t.events.take();
  // The save sends one event and the listing after it none. The event has no payload, so a
  // listener has to fetch the list again to learn what changed.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "mcp-changed");
  EXPECT_TRUE(events[0].second.is_null());
}

TEST_F(McpConfigCommands, EnvironmentValuesNeverReachTheUiAndSurviveARoundTrip) {
  const std::string secret = "sk-very-secret-value";
  saved_list(Json::array(
      {{{"id", "svc"}, {"command", "run"}, {"env", {{"TOKEN", secret}, {"PLAIN", "p"}}}}}));

  auto listed = t.call("mcp_get_servers");
  ASSERT_TRUE(listed.ok());
  // Searching the whole text catches the value in any member, not just in env.
  EXPECT_EQ(listed->dump().find(secret), std::string::npos);
  EXPECT_EQ((*listed)[0]["env"], OrderedJson({{"PLAIN", ""}, {"TOKEN", ""}}));

  // Saving the list back as read keeps every stored value.
  auto again = t.call("mcp_set_servers", {{"servers", Json::parse(listed->dump())}});
  ASSERT_TRUE(again.ok()) << again.error();
  // Read from the file, since mcp_get_servers would show these values as blank.
  EXPECT_EQ(load_config(t.file("mcp.json")).at("svc").env,
            (std::map<std::string, std::string>{{"PLAIN", "p"}, {"TOKEN", secret}}));

  // A typed value replaces, a removed row deletes, a new blank name is stored blank.
  saved_list(Json::array(
      {{{"id", "svc"}, {"command", "run"}, {"env", {{"TOKEN", "new"}, {"FRESH", ""}}}}}));
  EXPECT_EQ(load_config(t.file("mcp.json")).at("svc").env,
            (std::map<std::string, std::string>{{"FRESH", ""}, {"TOKEN", "new"}}));

  auto listed_again = t.call("mcp_get_servers");
  ASSERT_TRUE(listed_again.ok());
  // This works because nothing else in the entry contains "new". A variable or command with those
  // letters in it would make the check fail.
  EXPECT_EQ(listed_again->dump().find("new"), std::string::npos);
}

TEST_F(McpConfigCommands, RenamedStoredVariableKeepsItsValue) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Json env;
    // Maps a new variable name to the stored name that its value comes from.
    Json env_from;
    Env stored;
  };
  // A blank value is looked up under its own name first and through envFrom only if that name is
  // not stored. API_KEY is not stored, so it takes "secret" from TOKEN; in the swapped row both
  // names are stored and each keeps its own value. A typed value wins over both, and an unknown
  // source leaves the blank as it is.
  const Case cases[] = {
      {"renamed, value left blank",
       {{"API_KEY", ""}, {"PLAIN", ""}},
       {{"API_KEY", "TOKEN"}},
       {{"API_KEY", "secret"}, {"PLAIN", "p"}}},
      {"renamed and given a new value",
       {{"API_KEY", "typed"}},
       {{"API_KEY", "TOKEN"}},
       {{"API_KEY", "typed"}}},
      {"renamed from a name never stored",
       {{"API_KEY", ""}},
       {{"API_KEY", "MISSING"}},
       {{"API_KEY", ""}}},
      {"swapped names",
       {{"TOKEN", ""}, {"PLAIN", ""}},
       {{"TOKEN", "PLAIN"}, {"PLAIN", "TOKEN"}},
       {{"TOKEN", "secret"}, {"PLAIN", "p"}}},
      {"kept and copied",
       {{"TOKEN", ""}, {"COPY", ""}},
       {{"COPY", "TOKEN"}},
       {{"TOKEN", "secret"}, {"COPY", "secret"}}},
  };
  // Every row first saves the same two variables with typed values, which undoes whatever the row
  // before it left behind.
  for (const auto& c : cases) {
    saved_list(Json::array(
        {{{"id", "svc"}, {"command", "run"}, {"env", {{"TOKEN", "secret"}, {"PLAIN", "p"}}}}}));
    saved_list(Json::array(
        {{{"id", "svc"}, {"command", "run"}, {"env", c.env}, {"envFrom", c.env_from}}}));
    EXPECT_EQ(load_config(t.file("mcp.json")).at("svc").env, c.stored) << c.what;
  }

  // A rename names only the connector's own variables.
  saved_list(Json::array({{{"id", "svc"}, {"command", "run"}, {"env", {{"TOKEN", "secret"}}}},
                          {{"id", "other"}, {"command", "run"}}}));
  // At this moment the file still holds TOKEN under "svc", so X stays blank only if the lookup is
  // confined to the entry's own connector.
  saved_list(Json::array({{{"id", "other"},
                           {"command", "run"},
                           {"env", {{"X", ""}}},
                           {"envFrom", {{"X", "TOKEN"}}}}}));
  EXPECT_EQ(load_config(t.file("mcp.json")).at("other").env, (Env{{"X", ""}}));

  // An envFrom that is not an object fails the command; it is not treated as absent.
  auto bad =
      t.call("mcp_set_servers",
             {{"servers", Json::array({{{"id", "svc"}, {"command", "run"}, {"envFrom", 1}}})}});
  EXPECT_FALSE(bad.ok());
}

TEST_F(McpConfigCommands, RemoteConnectorsAreSavedByAddressWithMaskedHeaders) {
  const std::string secret = "Bearer sk-remote-secret";
  // An address makes an entry usable without a command, whether that is empty or left out. Blanks
  // around the address are removed, unlike those around a command.
  saved_list(Json::array({{{"id", "remote"},
                           {"command", ""},
                           {"url", " https://mcp.example.com/mcp "},
                           {"headers", {{"Authorization", secret}, {"X-Team", "blue"}}}},
                          {{"id", "off"}, {"url", "http://127.0.0.1:9/mcp"}, {"enabled", false}}}));
  EXPECT_EQ(
      file_text(),
      "{\n  \"mcpServers\": {\n    \"off\": {\n      \"url\": \"http://127.0.0.1:9/mcp\",\n"
      "      \"enabled\": false\n    },\n    \"remote\": {\n"
      "      \"url\": \"https://mcp.example.com/mcp\",\n      \"headers\": {\n"
      "        \"Authorization\": \"Bearer sk-remote-secret\",\n        \"X-Team\": \"blue\"\n"
      "      }\n    }\n  }\n}");

  auto listed = t.call("mcp_get_servers");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->dump().find("sk-remote-secret"), std::string::npos);
  // Index 1 because the list is sorted by name and "off" comes before "remote".
  EXPECT_EQ(Json::parse(listed->dump())[1],
            Json::parse(R"({"id": "remote", "command": "", "args": [],
      "env": {}, "enabled": true, "url": "https://mcp.example.com/mcp",
      "headers": {"Authorization": "", "X-Team": ""}, "signedIn": false})"));

  // Sent back as read, the stored header values stay; a typed one replaces its value.
  Json back = Json::parse(listed->dump());
  back[1]["headers"]["X-Team"] = "red";
  saved_list(back);
  auto stored = load_config(t.file("mcp.json")).at("remote");
  EXPECT_TRUE(stored.remote());
  EXPECT_EQ(stored.headers,
            (std::map<std::string, std::string>{{"Authorization", secret}, {"X-Team", "red"}}));
  // A header field renamed with its value left blank keeps its value, as a variable does.
  Json renamed = back;
  // "red" was typed in the save above and is blank here, so it has to come from the file.
  // X-Api-Key is not stored and takes its value from Authorization.
  renamed[1]["headers"] = {{"X-Api-Key", ""}, {"X-Team", ""}};
  renamed[1]["headersFrom"] = {{"X-Api-Key", "Authorization"}};
  saved_list(renamed);
  EXPECT_EQ(load_config(t.file("mcp.json")).at("remote").headers,
            (std::map<std::string, std::string>{{"X-Api-Key", secret}, {"X-Team", "red"}}));

  // Plain http to another machine would carry the headers in the clear: refused, file kept.
  std::string before = file_text();
  // The entry "off" above was accepted with plain http because its address is this machine.
  auto refused = t.call(
      "mcp_set_servers",
      {{"servers", Json::array({{{"id", "remote"}, {"url", "http://mcp.example.com/mcp"}}})}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(
      refused.error(),
      "a remote connector on another machine must use https:// ('http://mcp.example.com/mcp')");
  EXPECT_EQ(file_text(), before);
}

TEST_F(McpConfigCommands, SaveReplacesAnInvalidOrHandEditedFile) {
  ASSERT_TRUE(
      write_file_atomic(t.file("mcp.json"), R"({"mcpServers": {"a": {"command": "x"}, "b": {}}})")
          .ok());
  // "b" has no command, so the file as a whole reads as no connectors and the save starts from
  // nothing: "a" does not come back.
  EXPECT_EQ(t.call("mcp_get_servers").value(), OrderedJson::array());
  saved_list(Json::array({{{"id", "c"}, {"command", "z"}}}));
  EXPECT_EQ(file_text(),
            "{\n  \"mcpServers\": {\n    \"c\": {\n      \"command\": \"z\"\n    }\n  }\n}");

  ASSERT_TRUE(write_file_atomic(t.file("mcp.json"),
                                R"({"keep": 1, "mcpServers": {"c": {"command": "z", "note": 1}}})")
                  .ok());
  // A save writes only what it knows: "keep" and "note" do not survive, even when the list is sent
  // back unchanged.
  saved_list(Json::parse(t.call("mcp_get_servers")->dump()));
  EXPECT_EQ(file_text(),
            "{\n  \"mcpServers\": {\n    \"c\": {\n      \"command\": \"z\"\n    }\n  }\n}");
}

TEST_F(McpConfigCommands, FailedSaveChangesNothing) {
  auto call = [&](const std::string& tool) {
    return t.call("mcp_call_tool", {{"server", "fake"}, {"name", tool}, {"args", Json::object()}});
  };
  saved_list(Json::array({testing::entry_json("fake", testing::fake_connector())}));
  // This call starts the connector. Its process id is kept so that the last line can tell the same
  // process from a restarted one.
  auto before = call("pid");
  ASSERT_TRUE(before.ok()) << before.error();
  // Discards the event of the successful save, so that the check below sees just those of the
  // failing one.
  t.events.take();

  // A directory where the file belongs makes the replacing rename fail.
  auto text = file_text();
  ASSERT_TRUE(remove_file_if_exists(t.file("mcp.json")).ok());
  std::filesystem::create_directory(t.file("mcp.json"));
  // The empty list would remove "fake" and stop it if the save went through, so the connector
  // still running shows that the write comes before any change to the processes.
  auto r = t.call("mcp_set_servers", {{"servers", Json::array()}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error"), std::string::npos) << r.error();
  EXPECT_TRUE(t.events.take().empty());
  EXPECT_EQ(t.state.connectors->running(), std::vector<std::string>{"fake"});

  // The file is put back before the call, so that the comparison is about the process and not
  // about a missing configuration.
  std::filesystem::remove(t.file("mcp.json"));
  ASSERT_TRUE(write_file_atomic(t.file("mcp.json"), text).ok());
  EXPECT_EQ(call("pid").value(), *before);
}

TEST_F(McpConfigCommands, MalformedArgumentsAreRefused) {
  // The entry has a command but no id. Only the start of the message is compared, because what
  // follows describes the detail that was wrong.
  auto r = t.call("mcp_set_servers", {{"servers", {{{"command", "x"}}}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("invalid args `servers` for command `mcp_set_servers`: ", 0), 0u)
      << r.error();
  auto missing = t.call("mcp_set_servers", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "command mcp_set_servers missing required key servers");
}

}  // namespace
}  // namespace tolva
