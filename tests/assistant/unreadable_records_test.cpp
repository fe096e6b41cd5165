/*
 * Checks what happens to record files that cannot be fully decoded. A read returns what is still
 * usable and sets nothing aside; the next write first keeps the damaged file under a
 * `.unreadable-` name and then puts a readable one in its place. The parameterised test runs one
 * read and two writes for each kind of damage. The last test covers provider accounts, where
 * saving a list can also delete credentials from the store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/atomic_file.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// The files kept aside for `name`, by their content.
std::vector<std::string> kept_aside(const std::filesystem::path& dir, const std::string& name) {
  // Directory iteration has no defined order, so the result is not sorted. The callers expect at
  // most one entry; comparing several would need a sort first.
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    // `rfind` with position 0 can only match at the start, which makes it a prefix test.
    // `schedules.json` itself does not match, and whatever follows the dash is ignored.
    if (file.rfind(name + ".unreadable-", 0) == 0) out.push_back(*read_file(entry.path()));
  }
  return out;
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores.
// `content` ends at its first zero byte.
struct UnreadableCase {
  const char* name;
  const char* file;
  const char* content;  // what a hand edit or another program left there
  const char* write_command;
  const char* write_args;  // JSON text
  const char* read_command;
  const char* read_before;  // what can still be read, compact JSON
};

class UnreadableRecords : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableRecords, KeepsWhatCanBeReadAndTheBadFileAside) {
  const UnreadableCase& c = GetParam();
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(write_file_atomic(t.file(c.file), c.content));

  auto before = t.call(c.read_command);
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(compact_text(*before), c.read_before);
  EXPECT_TRUE(kept_aside(t.state.data_dir, c.file).empty()) << "reading keeps nothing aside";

  auto written = t.call(c.write_command, Json::parse(c.write_args));
  ASSERT_TRUE(written.ok()) << written.error();
  // The copy must equal the damaged content byte for byte, including bytes that are not valid
  // UTF-8.
  EXPECT_EQ(kept_aside(t.state.data_dir, c.file), std::vector<std::string>{c.content});
  EXPECT_NE(read_file(t.file(c.file)), std::optional<std::string>(c.content));

  // The new file reads whole, so the next write keeps nothing more aside.
  written = t.call(c.write_command, Json::parse(c.write_args));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(kept_aside(t.state.data_dir, c.file).size(), 1u);
}

// How much survives depends on the damage. In the schedules, "b" has a number as its prompt and is
// skipped, while "a" and "c" remain. In the memory text, the lone byte E9 reads as U+FFFD, the
// bytes EF BF BD. Broken JSON syntax saves nothing: `paused` was true in the file but reads as
// false along with the other defaults, and the server list reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableRecords,
    ::testing::Values(
        UnreadableCase{
            "one_bad_schedule", "schedules.json",
            R"([{"id":"a","prompt":"first"},{"id":"b","prompt":7},)"
            R"({"id":"c","prompt":"third","everyMinutes":5}])",
            "schedules_add", R"({"schedule":{"id":"d","prompt":"new"}})", "schedules_list",
            R"([{"id":"a","prompt":"first"},{"id":"c","prompt":"third","everyMinutes":5}])"},
        UnreadableCase{"memory_latin1", "memory.md", "likes caf\xe9\n", "memory_write",
                       R"({"content":"likes café\nnew fact\n"})", "memory_read",
                       "\"likes caf\xEF\xBF\xBD\\n\""},
        UnreadableCase{"settings_syntax", "settings.json", R"({"paused":true,)", "set_settings",
                       R"({"settings":{"paused":true,"maxGpuPercent":50,"shareCompute":true,)"
                       R"("onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
                       R"("maxStorageBytes":1,"maxMonthlyBandwidthBytes":2}})",
                       "get_settings",
                       R"({"shareCompute":true,"onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
                       R"("maxGpuPercent":40,"maxStorageBytes":21474836480,)"
                       R"("maxMonthlyBandwidthBytes":53687091200,"paused":false})"},
        UnreadableCase{"mcp_syntax", "mcp.json",
                       "{\"mcpServers\":{\"files\":{\"command\":\"npx\",}}}\n", "mcp_set_servers",
                       R"({"servers":[{"id":"new","command":"node","args":[],"env":{},)"
                       R"("enabled":true}]})",
                       "mcp_get_servers", "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnreadableRecords, ABadAccountKeepsEveryStoredCredential) {
  testing::MemoryCredentials store;
  TestApp t(store);
  // The item name contains the provider and its `connectedAt` value, so the account added below
  // with `connectedAt` 3 is stored under `provider/mistral/3/apiKey`.
  ASSERT_TRUE(store.set("provider/anthropic/1/apiKey", "sk-one"));
  ASSERT_TRUE(store.set("provider/openai/2/apiKey", "sk-two"));
  ASSERT_TRUE(write_file_atomic(
      t.file("providers.json"),
      R"([{"provider":"anthropic","authType":"api-key","connectedAt":1},)"
      R"({"provider":"openai","authType":"api-key","connectedAt":"yesterday"}])"));

  auto accounts = t.call("get_provider_accounts");
  ASSERT_TRUE(accounts.ok()) << accounts.error();
  // The second account has text in `connectedAt` and is skipped, so only the first is returned.
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0]["apiKey"], "sk-one");

  Json list = Json::parse(compact_text(*accounts));
  // The list to be saved now lacks the openai account, just as if the user had removed it.
  list.push_back({{"provider", "mistral"},
                  {"authType", "api-key"},
                  {"apiKey", "sk-three"},
                  {"connectedAt", 3}});
  auto saved = t.call("set_provider_accounts", {{"accounts", list}});
  ASSERT_TRUE(saved.ok()) << saved.error();

  EXPECT_EQ(store.get("provider/anthropic/1/apiKey")->value_or(""), "sk-one");
  // The account was missing because it could not be read, not because it was removed, so its
  // credential must stay.
  EXPECT_EQ(store.get("provider/openai/2/apiKey")->value_or(""), "sk-two");
  EXPECT_EQ(store.get("provider/mistral/3/apiKey")->value_or(""), "sk-three");
  EXPECT_EQ(kept_aside(t.state.data_dir, "providers.json").size(), 1u);

  // An account removed from a readable list still loses its credential.
  list.erase(0);
  saved = t.call("set_provider_accounts", {{"accounts", list}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(store.get("provider/anthropic/1/apiKey")->value_or(""), "");
  // The list that was readable at this save no longer named the openai account, so its credential
  // is not among those to delete.
  EXPECT_EQ(store.get("provider/openai/2/apiKey")->value_or(""), "sk-two");
}

}  // namespace
}  // namespace tolva
