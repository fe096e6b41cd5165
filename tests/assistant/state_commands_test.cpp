/*
 * Runs the state commands through a `TestApp` that shares an in-memory credential store with the
 * test, then checks the answers, the files in the data directory and the stored items. `t.call`
 * hands back the answer of sync and async commands alike; the one test that must act between
 * request and answer uses `dispatch` with its own callback. JSON answers are compared as compact
 * text, so member order and left-out members count too. Each test declares its store before the
 * app, so the store is destroyed after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "lib/base/atomic_file.hpp"
#include "support/data_dir_scan.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// Commands that may wait for the keyring (an unlock prompt) never run on the window's thread;
// the others stay on it.
TEST(StateCommands, KeyringCommandsLeaveTheWindowsThread) {
  // Only the registered kind is looked up here. No command runs, so the store stays unused beyond
  // constructing the app.
  testing::MemoryCredentials store;
  TestApp t(store);
  for (const char* name :
       {"get_settings", "set_settings", "usage_add_bytes", "terms_accepted", "accept_terms",
        "memory_read", "memory_write", "schedules_list", "schedules_add", "schedules_remove",
        "agents_get", "agents_save", "org_get", "org_set", "org_clear", "get_device_info"}) {
    EXPECT_EQ(t.commands.kind(name), CommandKind::Sync) << name;
  }
  for (const char* name :
       {"get_provider_accounts", "set_provider_accounts", "telegram_get_config",
        "telegram_set_config", "telegram_get_token", "telegram_clear", "sign_message"}) {
    EXPECT_EQ(t.commands.kind(name), CommandKind::Async) << name;
  }
}

// Holds every read until it is let go, as a keyring waiting on an unlock prompt does.
class HeldStore : public testing::MemoryCredentials {
 public:
  // The `exchange` lets only the first read count `entered` down, because taking a latch below
  // zero is undefined behaviour. Later reads still pass through `release`, which stays open once
  // it has reached zero.
  Result<std::optional<std::string>> get(std::string_view item) override {
    if (!reading.exchange(true)) entered.count_down();
    release.wait();
    return MemoryCredentials::get(item);
  }
  std::atomic<bool> reading{false};
  // `entered` tells the test that a read has begun, and `release` lets that read go on. A latch
  // cannot be reset, so one store serves one hold.
  std::latch entered{1};
  std::latch release{1};
};

// The test thread plays the window's thread. If the token command ran on it, `dispatch` would
// block inside the store and the test would hang instead of failing.
TEST(StateCommands, AWaitingKeyringDoesNotHoldTheWindowsThread) {
  HeldStore store;
  TestApp t(store);
  // The file holds no `botToken`, so a token could only come from the store, which is where the
  // command has to wait.
  ASSERT_TRUE(write_file_atomic(t.file("telegram.json"), R"({"enabled":true})").ok());
  std::promise<Result<OrderedJson>> answer;
  // The callback uses the promise by reference from another thread, so the test has to wait on
  // this future before the promise goes out of scope.
  auto token = answer.get_future();
  ASSERT_TRUE(t.commands.dispatch(t.app, "telegram_get_token", Json::object(),
                                  [&](Result<OrderedJson> r) { answer.set_value(std::move(r)); }));
  // Without this wait, `memory_read` could finish before the keyring read had even begun, and the
  // test would prove nothing.
  store.entered.wait();
  // The keyring still waits, and the window's commands go on.
  EXPECT_EQ(*t.call("memory_read"), "");
  store.release.count_down();
  EXPECT_EQ(*token.get(), "");
}

// `args` is JSON text, parsed for each case. `error` is the complete message, compared for
// equality and not as a substring.
struct ArgumentCase {
  const char* command;
  const char* args;
  const char* error;
};

// Every argument error is answered before anything is read or written.
TEST(StateCommands, ArgumentErrorsTouchNothing) {
  // An absent argument and an absent field inside an argument give different messages: `{}` yields
  // "missing required key settings", while a `settings` object without `onlyWhilePluggedIn` yields
  // "invalid args". The last two cases put a valid `botToken` before a bad member. If members were
  // applied one at a time, "123:abc" would already have replaced "old-token" when the bad one was
  // met.
  const ArgumentCase cases[] = {
      {"set_settings", "{}", "command set_settings missing required key settings"},
      {"set_settings", R"({"settings":{"shareCompute":true}})",
       "invalid args `settings` for command `set_settings`: missing field `onlyWhilePluggedIn`"},
      {"usage_add_bytes", "{}", "command usage_add_bytes missing required key bytes"},
      {"usage_add_bytes", R"({"bytes":-1})",
       "invalid args `bytes` for command `usage_add_bytes`: invalid value: integer `-1`, "
       "expected u64"},
      {"usage_add_bytes", R"({"bytes":1.5})",
       "invalid args `bytes` for command `usage_add_bytes`: invalid type: floating point, "
       "expected u64"},
      {"usage_add_bytes", R"({"bytes":"10"})",
       "invalid args `bytes` for command `usage_add_bytes`: invalid type: string, expected u64"},
      {"set_provider_accounts", R"({"accounts":{}})",
       "invalid args `accounts` for command `set_provider_accounts`: invalid type: object, "
       "expected an array"},
      {"set_provider_accounts",
       R"({"accounts":[{"provider":"openai","authType":"api-key","apiKey":"sk-1"}]})",
       "invalid args `accounts` for command `set_provider_accounts`: missing field "
       "`connectedAt`"},
      {"memory_write", R"({"content":null})",
       "invalid args `content` for command `memory_write`: invalid type: null, expected a "
       "string"},
      {"schedules_add", R"({"schedule":{"id":"s"}})",
       "invalid args `schedule` for command `schedules_add`: missing field `prompt`"},
      {"schedules_add", R"({"schedule":{"id":"s","prompt":"p","atMs":-5}})",
       "invalid args `schedule` for command `schedules_add`: invalid value: integer `-5`, "
       "expected u64"},
      {"schedules_remove", "{}", "command schedules_remove missing required key id"},
      {"agents_save", R"({"payload":{"agents":[{"id":"a"}]}})",
       "invalid args `payload` for command `agents_save`: missing field `name`"},
      {"agents_save", "{}", "command agents_save missing required key payload"},
      {"org_set", R"({"org":{"joinCode":"x"}})",
       "invalid args `org` for command `org_set`: missing field `orgId`"},
      {"telegram_set_config", R"({"botToken":"123:abc","boundChatId":1.5})",
       "invalid args `boundChatId` for command `telegram_set_config`: invalid type: floating "
       "point, expected i64"},
      {"telegram_set_config", R"({"botToken":"123:abc","enabled":"yes"})",
       "invalid args `enabled` for command `telegram_set_config`: invalid type: string, "
       "expected a boolean"},
  };
  testing::MemoryCredentials store;
  TestApp t(store);
  // Existing records, so that a stray write or delete would show.
  ASSERT_TRUE(t.call("usage_add_bytes", {{"bytes", 7}}).ok());
  ASSERT_TRUE(t.call("schedules_add", {{"schedule", {{"id", "s"}, {"prompt", "p"}}}}).ok());
  ASSERT_TRUE(t.call("org_set", {{"org", {{"orgId", "o"}}}}).ok());
  ASSERT_TRUE(t.call("telegram_set_config", {{"botToken", "old-token"}, {"boundChatId", 3}}).ok());
  // Taken after the setup calls and compared after each case, so a changed file is reported under
  // the trace of the case that changed it.
  const auto files = testing::snapshot_dir(t.state.data_dir);
  const auto items = store.items();

  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto r = t.call(c.command, Json::parse(c.args));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(testing::snapshot_dir(t.state.data_dir), files);
    EXPECT_EQ(store.items()->size(), items->size());
    // A replaced token would leave the number of items the same, so the value itself is compared.
    EXPECT_EQ(*store.get("telegram/botToken"), std::optional<std::string>("old-token"));
  }
}

// Adding appends without looking at the id, and removing drops each entry whose id matches. From
// dup, other, dup, removing "dup" leaves just "other".
TEST(StateCommands, SchedulesKeepDuplicatesAndRemoveEveryMatch) {
  testing::MemoryCredentials store;
  TestApp t(store);
  // One schedule has `atMs`, one has `everyMinutes` and one has neither, so the listing also shows
  // that unset members are left out and not written as null.
  const Json a = {{"id", "dup"}, {"prompt", "first"}, {"atMs", 100}};
  const Json b = {{"id", "other"}, {"prompt", "keep"}, {"everyMinutes", 5}};
  const Json c = {{"id", "dup"}, {"prompt", "second"}};
  for (const Json& s : {a, b, c}) ASSERT_TRUE(t.call("schedules_add", {{"schedule", s}}).ok());
  EXPECT_EQ(compact_text(*t.call("schedules_list")),
            R"([{"id":"dup","prompt":"first","atMs":100},)"
            R"({"id":"other","prompt":"keep","everyMinutes":5},{"id":"dup","prompt":"second"}])");

  ASSERT_TRUE(t.call("schedules_remove", {{"id", "dup"}}).ok());
  EXPECT_EQ(compact_text(*t.call("schedules_list")),
            R"([{"id":"other","prompt":"keep","everyMinutes":5}])");

  // An unknown id rewrites the unchanged list.
  ASSERT_TRUE(remove_file_if_exists(t.file("schedules.json")));
  ASSERT_TRUE(t.call("schedules_add", {{"schedule", b}}).ok());
  const auto before = read_file(t.file("schedules.json"));
  // The extra newline keeps the JSON valid but makes the bytes differ from what a save produces.
  // The file can equal `before` again only if the removal rewrote it.
  ASSERT_TRUE(write_file_atomic(t.file("schedules.json"), *before + "\n"));
  ASSERT_TRUE(t.call("schedules_remove", {{"id", "nope"}}).ok());
  EXPECT_EQ(read_file(t.file("schedules.json")), before);
}

TEST(StateCommands, UnreadableScheduleListIsReplacedByTheNewOne) {
  testing::MemoryCredentials store;
  TestApp t(store);
  // This is valid JSON, but its only entry has no `prompt` and cannot be decoded. The add
  // therefore starts from an empty list and does not fail.
  ASSERT_TRUE(write_file_atomic(t.file("schedules.json"), R"([{"id":"broken"}])"));
  ASSERT_TRUE(t.call("schedules_add", {{"schedule", {{"id", "n"}, {"prompt", "p"}}}}).ok());
  EXPECT_EQ(compact_text(*t.call("schedules_list")), R"([{"id":"n","prompt":"p"}])");
}

TEST(StateCommands, ClearingTwiceSucceeds) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("org_set", {{"org", {{"orgId", "o"}}}}).ok());
  ASSERT_TRUE(t.call("telegram_set_config", {{"botToken", "tok"}}).ok());
  // The second round finds neither files nor a token and must answer just as the first did, so
  // callers may clear without checking for a record.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto org = t.call("org_clear");
    ASSERT_TRUE(org.ok()) << org.error();
    EXPECT_EQ(compact_text(*org), "null");
    auto tg = t.call("telegram_clear");
    ASSERT_TRUE(tg.ok()) << tg.error();
    EXPECT_EQ(compact_text(*tg), "null");
  }
  EXPECT_FALSE(std::filesystem::exists(t.file("org.json")));
  EXPECT_FALSE(std::filesystem::exists(t.file("telegram.json")));
  // Shows that the token left the store as well; the file checks above cannot tell.
  EXPECT_TRUE(store.items()->empty());
  // With no record, the organisation reads as null, whereas the token reads as an empty string.
  EXPECT_EQ(compact_text(*t.call("org_get")), "null");
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("")");
}

}  // namespace
}  // namespace tolva
