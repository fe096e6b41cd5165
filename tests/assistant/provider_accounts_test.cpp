#include <gtest/gtest.h>

#include "lib/assistant/provider_accounts.hpp"
#include "lib/base/atomic_file.hpp"
#include "support/data_dir_scan.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

const Json kAnthropic = {{"provider", "anthropic"},
                         {"authType", "api-key"},
                         {"apiKey", "sk-ant-111"},
                         {"connectedAt", 1}};
const Json kOpenAi = {{"provider", "openai"},
                      {"authType", "subscription-token"},
                      {"token", "oa-token-222"},
                      {"connectedAt", 2}};
const Json kBare = {{"provider", "local"}, {"authType", "api-key"}, {"connectedAt", 3}};

std::vector<std::string> item_names(testing::MemoryCredentials& store) {
  return *store.items();
}

// The accounts `get_provider_accounts` answers, as a value (member order is the writer's test).
Json accounts_read(TestApp& t) {
  auto r = t.call("get_provider_accounts");
  EXPECT_TRUE(r.ok());
  return r.ok() ? Json::parse(compact_text(*r)) : Json();
}

TEST(ProviderAccounts, CredentialsAreSplitOffAndJoinedBack) {
  testing::MemoryCredentials store;
  TestApp t(store);
  const Json accounts = Json::array({kAnthropic, kOpenAi, kBare});
  auto r = t.call("set_provider_accounts", {{"accounts", accounts}});
  ASSERT_TRUE(r.ok()) << r.error();

  EXPECT_EQ(accounts_read(t), accounts);
  EXPECT_EQ(Json::parse(*read_file(t.file("providers.json"))),
            Json::parse(R"([{"provider":"anthropic","authType":"api-key","connectedAt":1},)"
                        R"({"provider":"openai","authType":"subscription-token","connectedAt":2},)"
                        R"({"provider":"local","authType":"api-key","connectedAt":3}])"));
  for (const char* secret : {"sk-ant-111", "oa-token-222"}) {
    EXPECT_TRUE(testing::files_containing(t.state.data_dir, secret).empty()) << secret;
  }
  EXPECT_EQ(item_names(store).size(), 2u);
}

TEST(ProviderAccounts, ItemsOfRemovedAccountsAndMembersAreDeleted) {
  testing::MemoryCredentials store;
  TestApp t(store);
  Json both = kAnthropic;
  both["token"] = "ant-token-333";
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", {both, kOpenAi}}}).ok());
  EXPECT_EQ(item_names(store).size(), 3u);

  // The anthropic account drops its token; openai leaves the list.
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", {kAnthropic}}}).ok());
  EXPECT_EQ(item_names(store), std::vector<std::string>{provider_secret_item(
                                   ProviderAccount{"anthropic", "api-key", {}, {}, 1}, "apiKey")});
  EXPECT_EQ(accounts_read(t), Json::array({kAnthropic}));

  // Items that are not provider credentials are left alone.
  ASSERT_TRUE(store.set("telegram/botToken", "tg"));
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", Json::array()}}).ok());
  EXPECT_EQ(item_names(store), std::vector<std::string>{"telegram/botToken"});
  EXPECT_EQ(accounts_read(t), Json::array());
}

TEST(ProviderAccounts, ReconnectedAccountKeepsOnlyTheNewCredential) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", {kAnthropic}}}).ok());
  Json again = kAnthropic;
  again["apiKey"] = "sk-ant-new";
  again["connectedAt"] = 50;
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", {again}}}).ok());
  EXPECT_EQ(accounts_read(t), Json::array({again}));
  EXPECT_EQ(item_names(store).size(), 1u);
}

TEST(ProviderAccounts, PlainCredentialsOfAnOlderFileMoveToTheStore) {
  testing::MemoryCredentials store;
  TestApp t(store);
  const Json old = Json::array({kAnthropic, kOpenAi, kBare});
  ASSERT_TRUE(write_file_atomic(t.file("providers.json"), old.dump()));

  EXPECT_EQ(accounts_read(t), old);
  for (const char* secret : {"sk-ant-111", "oa-token-222"}) {
    EXPECT_TRUE(testing::files_containing(t.state.data_dir, secret).empty()) << secret;
  }
  EXPECT_EQ(testing::file_mode(t.file("providers.json")), 0600u);
  EXPECT_EQ(item_names(store).size(), 2u);
  // Read again, now from the store.
  EXPECT_EQ(accounts_read(t), old);
}

TEST(ProviderAccounts, UnreachableStore) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("set_provider_accounts", {{"accounts", {kAnthropic, kBare}}}).ok());
  const auto file = read_file(t.file("providers.json"));
  store.fail_with = "the secret service is not running";

  // A read gives the accounts without their credentials.
  Json without = kAnthropic;
  without.erase("apiKey");
  EXPECT_EQ(accounts_read(t), Json::array({without, kBare}));

  // A write with a credential fails with the store's text and leaves the file.
  auto r = t.call("set_provider_accounts", {{"accounts", {kOpenAi}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the secret service is not running");
  EXPECT_EQ(read_file(t.file("providers.json")), file);

  // Without credentials the list is written, but the stale items cannot be deleted: reported.
  auto bare = t.call("set_provider_accounts", {{"accounts", {kBare}}});
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error(), "the secret service is not running");

  store.fail_with.reset();
  EXPECT_EQ(accounts_read(t), Json::array({kBare}));
}

TEST(ProviderAccounts, PlainCredentialsStayWhileTheStoreIsUnreachable) {
  testing::MemoryCredentials store;
  TestApp t(store);
  const std::string old = Json::array({kAnthropic}).dump();
  ASSERT_TRUE(write_file_atomic(t.file("providers.json"), old));
  store.fail_with = "locked";
  EXPECT_EQ(accounts_read(t), Json::array({kAnthropic}));
  EXPECT_EQ(read_file(t.file("providers.json")), std::optional<std::string>(old));
}

}  // namespace
}  // namespace tolva
