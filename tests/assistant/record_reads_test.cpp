#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/base/atomic_file.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// 2026-03-15 12:00:00 UTC.
constexpr std::uint64_t kMarch2026 = 1773576000000ULL;

constexpr const char* kDefaultSettings =
    R"({"shareCompute":true,"onlyWhilePluggedIn":true,"onlyWhileIdle":true,"maxGpuPercent":40,)"
    R"("maxStorageBytes":21474836480,"maxMonthlyBandwidthBytes":53687091200,"paused":false})";
constexpr const char* kDefaultUsage = R"({"monthStart":"2026-03","bytesServed":0,"modelBytes":0})";
constexpr const char* kNoAgents = R"({"agents":[],"activeId":null})";
constexpr const char* kNoTelegram = R"({"hasToken":false,"enabled":false})";

// A directory where the file should be makes the file unreadable.
constexpr const char* kDirectory = "<directory>";

struct ReadCase {
  const char* name;
  const char* file;
  std::optional<std::string> content;  // nullopt: the file is missing
  const char* command;
  const char* expected;
};

class RecordReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReads, AnswersTheRecordOrItsDefaults) {
  const ReadCase& c = GetParam();
  testing::MemoryCredentials store;
  TestApp t(store, [] { return kMarch2026; });
  if (c.content && *c.content == kDirectory) {
    std::filesystem::create_directory(t.file(c.file));
  } else if (c.content) {
    ASSERT_TRUE(write_file_atomic(t.file(c.file), *c.content));
  }
  const auto before = read_file(t.file(c.file));

  auto r = t.call(c.command);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(compact_text(*r), c.expected);
  // Reading never repairs or replaces what it could not read.
  EXPECT_EQ(read_file(t.file(c.file)), before);
}

constexpr const char* kFullSettings =
    R"({"paused":true,"maxGpuPercent":75,"shareCompute":false,"onlyWhilePluggedIn":false,)"
    R"("onlyWhileIdle":false,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2,"extra":[1]})";

INSTANTIATE_TEST_SUITE_P(
    Settings, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "settings.json", std::nullopt, "get_settings", kDefaultSettings},
        ReadCase{"empty", "settings.json", "", "get_settings", kDefaultSettings},
        ReadCase{"not_json", "settings.json", "{\"shareCompute\": tru", "get_settings",
                 kDefaultSettings},
        ReadCase{"array", "settings.json", "[]", "get_settings", kDefaultSettings},
        ReadCase{"directory", "settings.json", kDirectory, "get_settings", kDefaultSettings},
        ReadCase{"lacks_paused", "settings.json",
                 R"({"shareCompute":false,"onlyWhilePluggedIn":false,"onlyWhileIdle":false,)"
                 R"("maxGpuPercent":90,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2})",
                 "get_settings", kDefaultSettings},
        ReadCase{
            "negative_gpu", "settings.json",
            R"({"shareCompute":false,"onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
            R"("maxGpuPercent":-1,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2,"paused":false})",
            "get_settings", kDefaultSettings},
        ReadCase{
            "gpu_past_u32", "settings.json",
            R"({"shareCompute":false,"onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
            R"("maxGpuPercent":4294967296,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2,"paused":false})",
            "get_settings", kDefaultSettings},
        ReadCase{
            "fractional_storage", "settings.json",
            R"({"shareCompute":false,"onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
            R"("maxGpuPercent":1,"maxStorageBytes":1.5,"maxMonthlyBandwidthBytes":2,"paused":false})",
            "get_settings", kDefaultSettings},
        ReadCase{
            "string_bool", "settings.json",
            R"({"shareCompute":"false","onlyWhilePluggedIn":true,"onlyWhileIdle":true,)"
            R"("maxGpuPercent":1,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2,"paused":false})",
            "get_settings", kDefaultSettings},
        ReadCase{
            "complete_any_order", "settings.json", kFullSettings, "get_settings",
            R"({"shareCompute":false,"onlyWhilePluggedIn":false,"onlyWhileIdle":false,)"
            R"("maxGpuPercent":75,"maxStorageBytes":1,"maxMonthlyBandwidthBytes":2,"paused":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Usage, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "usage.json", std::nullopt, "usage_get", kDefaultUsage},
        ReadCase{"not_json", "usage.json", "usage", "usage_get", kDefaultUsage},
        ReadCase{"no_month", "usage.json", R"({"bytesServed":500})", "usage_get", kDefaultUsage},
        ReadCase{"negative_bytes", "usage.json", R"({"monthStart":"2026-03","bytesServed":-5})",
                 "usage_get", kDefaultUsage},
        ReadCase{"month_not_text", "usage.json", R"({"monthStart":202603,"bytesServed":5})",
                 "usage_get", kDefaultUsage},
        ReadCase{"this_month", "usage.json",
                 R"({"monthStart":"2026-03","bytesServed":500,"modelBytes":999})", "usage_get",
                 R"({"monthStart":"2026-03","bytesServed":500,"modelBytes":0})"},
        ReadCase{"last_month", "usage.json", R"({"monthStart":"2026-02","bytesServed":500})",
                 "usage_get", kDefaultUsage},
        ReadCase{"clock_set_back", "usage.json", R"({"monthStart":"2026-04","bytesServed":500})",
                 "usage_get", kDefaultUsage}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Providers, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "providers.json", std::nullopt, "get_provider_accounts", "[]"},
        ReadCase{"object", "providers.json", "{}", "get_provider_accounts", "[]"},
        ReadCase{"one_bad_element", "providers.json",
                 R"([{"provider":"anthropic","authType":"api-key","connectedAt":1},)"
                 R"({"provider":"openai","authType":"api-key"}])",
                 "get_provider_accounts",
                 R"([{"provider":"anthropic","authType":"api-key","connectedAt":1}])"},
        ReadCase{"negative_time", "providers.json",
                 R"([{"provider":"openai","authType":"api-key","connectedAt":-1}])",
                 "get_provider_accounts", "[]"},
        ReadCase{"without_credentials", "providers.json",
                 R"([{"connectedAt":7,"authType":"api-key","provider":"openai"}])",
                 "get_provider_accounts",
                 R"([{"provider":"openai","authType":"api-key","connectedAt":7}])"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Org, RecordReads,
    ::testing::Values(ReadCase{"missing", "org.json", std::nullopt, "org_get", "null"},
                      ReadCase{"no_org_id", "org.json", R"({"joinCode":"X"})", "org_get", "null"},
                      ReadCase{"id_not_text", "org.json", R"({"orgId":5})", "org_get", "null"},
                      ReadCase{"no_join_code", "org.json", R"({"orgId":"acme"})", "org_get",
                               R"({"orgId":"acme","joinCode":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Agents, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "agents.json", std::nullopt, "agents_get", kNoAgents},
        ReadCase{"empty_object", "agents.json", "{}", "agents_get", kNoAgents},
        ReadCase{"agent_without_name", "agents.json",
                 R"({"agents":[{"id":"a"},{"id":"b","name":"B"}],"activeId":"b"})", "agents_get",
                 kNoAgents},
        ReadCase{"tools_not_strings", "agents.json",
                 R"({"agents":[{"id":"a","name":"A","enabledTools":[1]}]})", "agents_get",
                 kNoAgents},
        ReadCase{"agents_not_array", "agents.json", R"({"agents":{}})", "agents_get", kNoAgents},
        ReadCase{
            "minimal_agent", "agents.json", R"({"agents":[{"name":"A","id":"a"}]})", "agents_get",
            R"({"agents":[{"id":"a","name":"A","persona":"","enabledTools":null,"createdAt":0}],)"
            R"("activeId":null})"},
        ReadCase{
            "full_agent", "agents.json",
            R"({"activeId":"a","agents":[{"id":"a","name":"A","persona":"p",)"
            R"("enabledTools":[],"createdAt":3}]})",
            "agents_get",
            R"({"agents":[{"id":"a","name":"A","persona":"p","enabledTools":[],"createdAt":3}],)"
            R"("activeId":"a"})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Schedules, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "schedules.json", std::nullopt, "schedules_list", "[]"},
        ReadCase{"object", "schedules.json", R"({"id":"a","prompt":"p"})", "schedules_list", "[]"},
        ReadCase{"lacks_prompt", "schedules.json", R"([{"id":"a"}])", "schedules_list", "[]"},
        ReadCase{"negative_interval", "schedules.json",
                 R"([{"id":"a","prompt":"p","everyMinutes":-30}])", "schedules_list", "[]"},
        ReadCase{"readable", "schedules.json",
                 R"([{"prompt":"p","id":"a","lastRunMs":5,"atMs":null}])", "schedules_list",
                 R"([{"id":"a","prompt":"p","lastRunMs":5}])"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Telegram, RecordReads,
    ::testing::Values(
        ReadCase{"missing", "telegram.json", std::nullopt, "telegram_get_config", kNoTelegram},
        ReadCase{"chat_not_integer", "telegram.json", R"({"boundChatId":"12","enabled":true})",
                 "telegram_get_config", kNoTelegram},
        ReadCase{"enabled_not_bool", "telegram.json", R"({"enabled":1})", "telegram_get_config",
                 kNoTelegram},
        ReadCase{"negative_chat", "telegram.json", R"({"boundChatId":-100123,"enabled":true})",
                 "telegram_get_config",
                 R"({"hasToken":false,"boundChatId":-100123,"enabled":true})"},
        ReadCase{"missing_token_text", "telegram.json", std::nullopt, "telegram_get_token",
                 R"("")"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Memory, RecordReads,
    ::testing::Values(ReadCase{"missing", "memory.md", std::nullopt, "memory_read", R"("")"},
                      ReadCase{"invalid_utf8", "memory.md", std::string("note \xC3\x28"),
                               "memory_read", "\"note \xEF\xBF\xBD(\""},
                      ReadCase{"surrogate", "memory.md", std::string("\xED\xA0\x80"), "memory_read",
                               "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      ReadCase{"text", "memory.md", "likes tea\n\u00e9\n", "memory_read",
                               "\"likes tea\\n\u00e9\\n\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolva
