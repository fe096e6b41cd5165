#include <gtest/gtest.h>

#include <sys/stat.h>

#include "lib/base/atomic_file.hpp"
#include "support/data_dir_scan.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

struct WriteCase {
  const char* name;
  const char* command;
  const char* args;  // JSON text
  const char* file;
  const char* expected;  // the file's exact bytes
  unsigned mode;         // 0: the process's default for new files
  const char* read_back_command;
  const char* read_back;  // compact JSON, nullptr when the written arguments read back as given
};

class RecordWrites : public ::testing::TestWithParam<WriteCase> {
 protected:
  // A known umask so the default mode is predictable; restored after each case.
  void SetUp() override { old_mask_ = ::umask(022); }
  void TearDown() override { ::umask(old_mask_); }
  mode_t old_mask_ = 0;
};

TEST_P(RecordWrites, WritesExactBytesAndReadsBack) {
  const WriteCase& c = GetParam();
  testing::MemoryCredentials store;
  TestApp t(store, [] { return 1773576000000ULL; });  // March 2026
  const Json args = Json::parse(c.args);

  auto r = t.call(c.command, args);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(compact_text(*r), "null");
  EXPECT_EQ(read_file(t.file(c.file)), std::optional<std::string>(c.expected));
  EXPECT_EQ(testing::file_mode(t.file(c.file)), c.mode ? c.mode : 0644u);

  auto back = t.call(c.read_back_command);
  ASSERT_TRUE(back.ok()) << back.error();
  if (c.read_back) {
    EXPECT_EQ(compact_text(*back), c.read_back);
  } else {
    EXPECT_EQ(compact_text(*back), compact_text(args.begin().value()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordWrites,
    ::testing::Values(
        WriteCase{"settings", "set_settings",
                  R"({"settings":{"paused":true,"maxGpuPercent":250,"shareCompute":false,)"
                  R"("onlyWhilePluggedIn":true,"onlyWhileIdle":false,)"
                  R"("maxStorageBytes":18446744073709551615,"maxMonthlyBandwidthBytes":0}})",
                  "settings.json",
                  "{\n  \"shareCompute\": false,\n  \"onlyWhilePluggedIn\": true,\n"
                  "  \"onlyWhileIdle\": false,\n  \"maxGpuPercent\": 250,\n"
                  "  \"maxStorageBytes\": 18446744073709551615,\n"
                  "  \"maxMonthlyBandwidthBytes\": 0,\n  \"paused\": true\n}",
                  0, "get_settings",
                  R"({"shareCompute":false,"onlyWhilePluggedIn":true,"onlyWhileIdle":false,)"
                  R"("maxGpuPercent":250,"maxStorageBytes":18446744073709551615,)"
                  R"("maxMonthlyBandwidthBytes":0,"paused":true})"},
        WriteCase{"org", "org_set", R"({"org":{"joinCode":"J-1","orgId":"acme"}})", "org.json",
                  "{\n  \"orgId\": \"acme\",\n  \"joinCode\": \"J-1\"\n}", 0, "org_get",
                  R"({"orgId":"acme","joinCode":"J-1"})"},
        WriteCase{"org_without_code", "org_set", R"({"org":{"orgId":"acme"}})", "org.json",
                  "{\n  \"orgId\": \"acme\",\n  \"joinCode\": \"\"\n}", 0, "org_get",
                  R"({"orgId":"acme","joinCode":""})"},
        WriteCase{"no_agents", "agents_save", R"({"payload":{}})", "agents.json",
                  "{\n  \"agents\": [],\n  \"activeId\": null\n}", 0, "agents_get",
                  R"({"agents":[],"activeId":null})"},
        WriteCase{
            "agents", "agents_save",
            R"({"payload":{"activeId":"b","agents":[{"id":"a","name":"Ann"},)"
            R"({"id":"b","name":"Bo \"b\"","persona":"terse\\dry","enabledTools":["calc","mem"],)"
            R"("createdAt":9}]}})",
            "agents.json",
            "{\n  \"agents\": [\n    {\n      \"id\": \"a\",\n      \"name\": \"Ann\",\n"
            "      \"persona\": \"\",\n      \"enabledTools\": null,\n"
            "      \"createdAt\": 0\n    },\n    {\n      \"id\": \"b\",\n"
            "      \"name\": \"Bo \\\"b\\\"\",\n      \"persona\": \"terse\\\\dry\",\n"
            "      \"enabledTools\": [\n        \"calc\",\n        \"mem\"\n      ],\n"
            "      \"createdAt\": 9\n    }\n  ],\n  \"activeId\": \"b\"\n}",
            0, "agents_get",
            R"({"agents":[{"id":"a","name":"Ann","persona":"","enabledTools":null,"createdAt":0},)"
            R"({"id":"b","name":"Bo \"b\"","persona":"terse\\dry","enabledTools":["calc","mem"],)"
            R"("createdAt":9}],"activeId":"b"})"},
        WriteCase{"recurring_schedule", "schedules_add",
                  R"({"schedule":{"everyMinutes":30,"prompt":"check mail","id":"s1"}})",
                  "schedules.json",
                  "[\n  {\n    \"id\": \"s1\",\n    \"prompt\": \"check mail\",\n"
                  "    \"everyMinutes\": 30\n  }\n]",
                  0, "schedules_list", R"([{"id":"s1","prompt":"check mail","everyMinutes":30}])"},
        WriteCase{
            "schedule_text_escapes", "schedules_add",
            R"({"schedule":{"id":"s2","prompt":"say \"hi\"\n\t\u00e9\u0001","atMs":5,)"
            R"("lastRunMs":6}})",
            "schedules.json",
            "[\n  {\n    \"id\": \"s2\",\n    \"prompt\": \"say \\\"hi\\\"\\n\\t\u00e9\\u0001\",\n"
            "    \"atMs\": 5,\n    \"lastRunMs\": 6\n  }\n]",
            0, "schedules_list",
            R"([{"id":"s2","prompt":"say \"hi\"\n\t)"
            "\u00e9"
            R"(\u0001","atMs":5,"lastRunMs":6}])"},
        WriteCase{"usage", "usage_add_bytes", R"({"bytes":1234})", "usage.json",
                  "{\n  \"monthStart\": \"2026-03\",\n  \"bytesServed\": 1234,\n"
                  "  \"modelBytes\": 0\n}",
                  0, "usage_get", R"({"monthStart":"2026-03","bytesServed":1234,"modelBytes":0})"},
        WriteCase{"memory", "memory_write", R"({"content":"- likes \"tea\"\n\u00e9"})", "memory.md",
                  "- likes \"tea\"\n\u00e9", 0, "memory_read",
                  R"("- likes \"tea\"\n)"
                  "\u00e9\""},
        WriteCase{"providers_owner_only", "set_provider_accounts",
                  R"({"accounts":[{"provider":"openai","authType":"api-key","connectedAt":5}]})",
                  "providers.json",
                  "[\n  {\n    \"provider\": \"openai\",\n    \"authType\": \"api-key\",\n"
                  "    \"connectedAt\": 5\n  }\n]",
                  0600, "get_provider_accounts",
                  R"([{"provider":"openai","authType":"api-key","connectedAt":5}])"},
        WriteCase{"no_providers", "set_provider_accounts", R"({"accounts":[]})", "providers.json",
                  "[]", 0600, "get_provider_accounts", "[]"},
        WriteCase{"telegram_owner_only", "telegram_set_config",
                  R"({"boundChatId":-42,"enabled":true})", "telegram.json",
                  "{\n  \"boundChatId\": -42,\n  \"enabled\": true\n}", 0600, "telegram_get_config",
                  R"({"hasToken":false,"boundChatId":-42,"enabled":true})"},
        WriteCase{"telegram_defaults", "telegram_set_config", R"({})", "telegram.json",
                  "{\n  \"enabled\": false\n}", 0600, "telegram_get_config",
                  R"({"hasToken":false,"enabled":false})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordWrites, TermsMarkerHoldsOneByte) {
  testing::MemoryCredentials store;
  TestApp t(store);
  EXPECT_EQ(compact_text(*t.call("terms_accepted")), "false");
  auto r = t.call("accept_terms");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(t.file("terms-accepted")), std::optional<std::string>("1"));
  EXPECT_EQ(compact_text(*t.call("terms_accepted")), "true");
  // Accepting again replaces the marker and keeps the answer.
  ASSERT_TRUE(t.call("accept_terms").ok());
  EXPECT_EQ(read_file(t.file("terms-accepted")), std::optional<std::string>("1"));
}

TEST(RecordWrites, EmptyMemoryIsAnEmptyFile) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("memory_write", {{"content", "old"}}).ok());
  ASSERT_TRUE(t.call("memory_write", {{"content", ""}}).ok());
  EXPECT_EQ(read_file(t.file("memory.md")), std::optional<std::string>(""));
  EXPECT_EQ(compact_text(*t.call("memory_read")), R"("")");
}

// The operating system's text reaches the caller, and a delete of something that is not a
// plain file is a failure, not a success.
TEST(RecordWrites, FileSystemFailuresAreAnswered) {
  testing::MemoryCredentials store;
  TestApp t(store);
  const std::string is_a_directory = os_error_text(EISDIR);
  struct Case {
    const char* command;
    Json args;
    const char* blocked;
  };
  const Case cases[] = {
      {"set_settings",
       {{"settings",
         {{"shareCompute", true},
          {"onlyWhilePluggedIn", true},
          {"onlyWhileIdle", true},
          {"maxGpuPercent", 1},
          {"maxStorageBytes", 1},
          {"maxMonthlyBandwidthBytes", 1},
          {"paused", false}}}},
       "settings.json"},
      {"usage_add_bytes", {{"bytes", 1}}, "usage.json"},
      {"accept_terms", Json::object(), "terms-accepted"},
      {"memory_write", {{"content", "x"}}, "memory.md"},
      {"schedules_add", {{"schedule", {{"id", "a"}, {"prompt", "p"}}}}, "schedules.json"},
      {"agents_save", {{"payload", Json::object()}}, "agents.json"},
      {"org_set", {{"org", {{"orgId", "o"}}}}, "org.json"},
      {"set_provider_accounts", {{"accounts", Json::array()}}, "providers.json"},
      {"telegram_set_config", Json::object(), "telegram.json"},
      {"org_clear", Json::object(), "org.json"},
      {"telegram_clear", Json::object(), "telegram.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A non-empty directory in the file's place: neither rename nor unlink can replace it.
    std::filesystem::create_directories(t.file(c.blocked) / "inside");
    auto r = t.call(c.command, c.args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), is_a_directory);
    EXPECT_TRUE(std::filesystem::is_directory(t.file(c.blocked) / "inside"));
    std::filesystem::remove_all(t.file(c.blocked));
  }
  // No temporary file is left behind by the failed writes.
  EXPECT_TRUE(std::filesystem::is_empty(t.state.data_dir));
}

}  // namespace
}  // namespace tolva
