/*
 * Checks how the Telegram record is split: the token goes to the credential store, the other
 * members go to `telegram.json`, and the config view shows the token only in masked form. Apart
 * from the direct check of `view_of`, the tests send updates through `telegram_set_config` and
 * compare what the get commands, the file and the store hold afterwards. An update is a merge:
 * members that are not given keep their value, but a changed token drops what was paired with the
 * old one. The later tests start from a file with a plain token or make the store fail.
 */
#include <gtest/gtest.h>

#include "lib/assistant/telegram.hpp"
#include "lib/base/atomic_file.hpp"
#include "support/data_dir_scan.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using testing::TestApp;

// The mask is four bullets followed by at most the last four characters, so "0123456789" becomes
// four bullets and "6789". The number of bullets does not grow with the token, and a token of four
// characters or fewer is shown whole after them.
TEST(TelegramView, MasksTheLastFourCharacters) {
  struct Case {
    const char* token;
    const char* masked;  // nullptr: no mask
  };
  const Case cases[] = {
      {"", nullptr},
      {"a", "\u2022\u2022\u2022\u2022a"},
      {"abc", "\u2022\u2022\u2022\u2022abc"},
      {"abcd", "\u2022\u2022\u2022\u2022abcd"},
      {"0123456789", "\u2022\u2022\u2022\u20226789"},
      // Characters, not bytes: multi-byte characters are kept whole.
      {"tok\u00e9\u00e8\u4e2d\U0001F600", "\u2022\u2022\u2022\u2022\u00e9\u00e8\u4e2d\U0001F600"},
      {"\u00e9\U0001F600", "\u2022\u2022\u2022\u2022\u00e9\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const TelegramConfigView view = view_of(TelegramConfig{c.token, 77, true, {}, {}});
    // `has_token` and the mask must agree: an empty token gives false and no mask at all, not four
    // bare bullets.
    EXPECT_EQ(view.has_token, c.masked != nullptr);
    EXPECT_EQ(view.token_masked,
              c.masked ? std::optional<std::string>(c.masked) : std::optional<std::string>());
    EXPECT_EQ(view.bound_chat_id, std::optional<std::int64_t>(77));
    EXPECT_TRUE(view.enabled);
  }
}

TEST(TelegramConfig, TenCharacterTokenShowsEightCharacters) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("telegram_set_config", {{"botToken", "12345:ABCD"}, {"enabled", true}}).ok());
  EXPECT_EQ(
      compact_text(*t.call("telegram_get_config")),
      "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022ABCD\",\"enabled\":true}");
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("12345:ABCD")");
  // Searches the files of the data directory for the full token; it may appear in none of them.
  EXPECT_TRUE(testing::files_containing(t.state.data_dir, "12345:ABCD").empty());
}

// Each step is one call; the chat survives only while the token stays the same.
TEST(TelegramConfig, TokenChangeRules) {
  testing::MemoryCredentials store;
  TestApp t(store);
  struct Step {
    const char* args;
    const char* config;
    const char* token;
  };
  // The steps share one app and build on each other, so their order matters. Chat 10 survives
  // "tok-one" being sent again and is dropped when "tok-two" arrives, while `enabled` stays true
  // through the change. In the "tok-three" step `"enabled":null` acts like an absent member and
  // does not reset the flag.
  const Step steps[] = {
      {R"({"botToken":"tok-one","boundChatId":10})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022-one\",\"boundChatId\":10,"
       "\"enabled\":false}",
       "tok-one"},
      {R"({"botToken":"tok-one"})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022-one\",\"boundChatId\":10,"
       "\"enabled\":false}",
       "tok-one"},
      {R"({"enabled":true})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022-one\",\"boundChatId\":10,"
       "\"enabled\":true}",
       "tok-one"},
      {R"({"botToken":"tok-two"})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022-two\",\"enabled\":true}",
       "tok-two"},
      {R"({"boundChatId":-99})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022-two\",\"boundChatId\":-99,"
       "\"enabled\":true}",
       "tok-two"},
      // A new token and a chat id together keep the given chat.
      {R"({"botToken":"tok-three","boundChatId":5,"enabled":null})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022hree\",\"boundChatId\":5,"
       "\"enabled\":true}",
       "tok-three"},
      {R"({})",
       "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022hree\",\"boundChatId\":5,"
       "\"enabled\":true}",
       "tok-three"},
      // An empty token removes it, and counts as a change.
      {R"({"botToken":""})", R"({"hasToken":false,"enabled":true})", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    auto r = t.call("telegram_set_config", Json::parse(s.args));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(compact_text(*r), "null");
    EXPECT_EQ(compact_text(*t.call("telegram_get_config")), s.config);
    EXPECT_EQ(*t.call("telegram_get_token"), s.token);
    // Checked after each step because an update may replace the file, and the new one must again
    // be readable and writable by its owner only.
    EXPECT_EQ(testing::file_mode(t.file("telegram.json")), 0600u);
    // The last step removes the token, which leaves no text to search for.
    if (*s.token) {
      EXPECT_TRUE(testing::files_containing(t.state.data_dir, s.token).empty());
    }
  }
  // The outer `*` unwraps the result of the read. The item itself must be gone, not stored as an
  // empty string.
  EXPECT_EQ(*store.get(kTelegramTokenItem), std::nullopt);
}

// The paired user and the last handled update belong to one bot, like the paired chat.
TEST(TelegramConfig, PairedUserAndLastUpdateFollowTheToken) {
  testing::MemoryCredentials store;
  TestApp t(store);
  struct Step {
    const char* args;
    const char* config;  // telegram_get_config without the token's members
  };
  // Sending "tok-one" again keeps chat, user and last update, while "tok-two" drops all three and
  // keeps `enabled`. The last step then records update 5, far below the earlier 800000007, and it
  // is accepted for the new bot.
  const Step steps[] = {
      {R"({"botToken":"tok-one","enabled":true})", R"({"enabled":true})"},
      {R"({"boundChatId":-100,"boundUserId":42})",
       R"({"boundChatId":-100,"boundUserId":42,"enabled":true})"},
      {R"({"lastUpdateId":800000007})",
       R"({"boundChatId":-100,"boundUserId":42,"enabled":true,"lastUpdateId":800000007})"},
      {R"({"botToken":"tok-one"})",
       R"({"boundChatId":-100,"boundUserId":42,"enabled":true,"lastUpdateId":800000007})"},
      {R"({"botToken":"tok-two"})", R"({"enabled":true})"},
      {R"({"lastUpdateId":5,"boundUserId":7,"boundChatId":7})",
       R"({"boundChatId":7,"boundUserId":7,"enabled":true,"lastUpdateId":5})"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    ASSERT_TRUE(t.call("telegram_set_config", Json::parse(s.args)).ok());
    // Parsing the text again gives a value whose token members can be erased, so the steps need to
    // list only the rest.
    auto view = Json::parse(compact_text(*t.call("telegram_get_config")));
    view.erase("hasToken");
    view.erase("tokenMasked");
    EXPECT_EQ(view, Json::parse(s.config));
  }
  // The whole text is compared, so a token member left in the file would show.
  EXPECT_EQ(read_file(t.file("telegram.json")),
            std::optional<std::string>("{\n  \"boundChatId\": 7,\n  \"boundUserId\": 7,\n  "
                                       "\"enabled\": true,\n  \"lastUpdateId\": 5\n}"));
  EXPECT_EQ(*t.call("telegram_get_token"), "tok-two");

  // A wrong type is refused, as for the chat.
  for (const char* args : {R"({"boundUserId":"42"})", R"({"lastUpdateId":1.5})"}) {
    SCOPED_TRACE(args);
    EXPECT_FALSE(t.call("telegram_set_config", Json::parse(args)).ok());
  }
}

// A store that counts its writes, to see which updates reach it.
class CountingCredentials : public testing::MemoryCredentials {
 public:
  // Counts before delegating, so a failing call counts as well. `remove` does the same, which
  // makes clearing a token visible; reads are not counted.
  Status set(std::string_view item, std::string_view secret) override {
    ++writes;
    return MemoryCredentials::set(item, secret);
  }
  Status remove(std::string_view item) override {
    ++writes;
    return MemoryCredentials::remove(item);
  }
  int writes = 0;
};

// Recording an update writes only the file: the loop does it for every message it handles.
TEST(TelegramConfig, OnlyAGivenTokenIsWrittenToTheStore) {
  CountingCredentials store;
  TestApp t(store);
  struct Step {
    const char* args;
    int writes;
  };
  // Whether a token is given decides, not whether it differs: sending "tok-one" a second time
  // costs one write again. Removing the token with an empty string is also one write.
  const Step steps[] = {
      {R"({"botToken":"tok-one"})", 1},
      {R"({"lastUpdateId":9})", 0},
      {R"({"boundChatId":4,"boundUserId":4,"enabled":true})", 0},
      {R"({"botToken":"tok-one"})", 1},
      {R"({"botToken":""})", 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.args);
    // Reset for each step, so that the expected numbers are per call and not running totals.
    store.writes = 0;
    ASSERT_TRUE(t.call("telegram_set_config", Json::parse(s.args)).ok());
    EXPECT_EQ(store.writes, s.writes);
  }
  EXPECT_EQ(*store.get(kTelegramTokenItem), std::nullopt);
}

TEST(TelegramConfig, PlainTokenOfAnOlderFileMovesToTheStore) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(write_file_atomic(
      t.file("telegram.json"), R"({"botToken":"old-plain-token","boundChatId":8,"enabled":true})"));
  // A plain read is enough to trigger the move: it answers with the token, puts it into the store
  // and rewrites the file without it.
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("old-plain-token")");
  EXPECT_EQ(*store.get(kTelegramTokenItem), std::optional<std::string>("old-plain-token"));
  EXPECT_EQ(read_file(t.file("telegram.json")),
            std::optional<std::string>("{\n  \"boundChatId\": 8,\n  \"enabled\": true\n}"));
  EXPECT_EQ(testing::file_mode(t.file("telegram.json")), 0600u);
  EXPECT_EQ(compact_text(*t.call("telegram_get_config")),
            "{\"hasToken\":true,\"tokenMasked\":\"\u2022\u2022\u2022\u2022oken\",\"boundChatId\":8,"
            "\"enabled\":true}");
}

TEST(TelegramConfig, UnreachableStore) {
  testing::MemoryCredentials store;
  TestApp t(store);
  ASSERT_TRUE(t.call("telegram_set_config", {{"botToken", "kept-token"}, {"boundChatId", 1}}).ok());
  const auto file = read_file(t.file("telegram.json"));
  // From here on the store's calls fail with this text, until `fail_with` is reset.
  store.fail_with = "keyring unavailable";

  // Reads give the record without its token.
  EXPECT_EQ(compact_text(*t.call("telegram_get_config")),
            R"({"hasToken":false,"boundChatId":1,"enabled":false})");
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("")");

  // Writes fail with the store's text and leave the file alone, with or without a token.
  for (const char* args : {R"({"botToken":"new-token"})", R"({"enabled":true})", "{}"}) {
    SCOPED_TRACE(args);
    auto r = t.call("telegram_set_config", Json::parse(args));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "keyring unavailable");
    EXPECT_EQ(read_file(t.file("telegram.json")), file);
  }
  // Clearing must not delete the file when the store refuses. Otherwise the record would be gone
  // while its token stayed behind.
  auto cleared = t.call("telegram_clear");
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), "keyring unavailable");
  EXPECT_EQ(read_file(t.file("telegram.json")), file);

  // Nothing was lost: once the store is back the token is there.
  store.fail_with.reset();
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("kept-token")");
}

// Here the file has the only copy of the token, so a read uses it from there and must not strip it
// before the store has taken it.
TEST(TelegramConfig, PlainTokenStaysInTheFileWhileTheStoreIsUnreachable) {
  testing::MemoryCredentials store;
  TestApp t(store);
  const std::string old = R"({"botToken":"legacy","enabled":true})";
  ASSERT_TRUE(write_file_atomic(t.file("telegram.json"), old));
  store.fail_with = "keyring unavailable";
  EXPECT_EQ(compact_text(*t.call("telegram_get_token")), R"("legacy")");
  // Compared with the exact original text, so even a rewrite that only changed the formatting
  // would fail.
  EXPECT_EQ(read_file(t.file("telegram.json")), std::optional<std::string>(old));
}

}  // namespace
}  // namespace tolva
