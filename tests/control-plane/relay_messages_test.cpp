/*
 * Checks the messages that replicas exchange and the directory built from their summaries. Good
 * messages are encoded and decoded again, then damaged or oversized ones are given to the
 * decoders, which must refuse them or lower a number to its cap. The directory is driven with
 * explicit times instead of a clock, so its expiry can be tested to the millisecond.
 */
#include "control-plane/relay_messages.hpp"

#include <gtest/gtest.h>

#include "control-plane/limits.hpp"
#include "control-plane/replica_directory.hpp"

namespace tolva::cp {
namespace {

using Json = nlohmann::json;

// The content ends in a two-byte UTF-8 character, so the round trip covers text beyond ASCII.
ChatJob a_job() {
  return ChatJob{"acct_1", "qwen3-8b-q4",
                 Json::array({{{"role", "user"}, {"content", "Hi \xc3\xa9"}}}), 512};
}

TEST(RelayMessages, EachKindReadsBackAsWritten) {
  auto offer = decode_offer(encode(JobOffer{"job_1", "replica-b", a_job()}));
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->id, "job_1");
  EXPECT_EQ(offer->from, "replica-b");
  EXPECT_EQ(offer->job.consumer_account, "acct_1");
  EXPECT_EQ(offer->job.model_id, "qwen3-8b-q4");
  EXPECT_EQ(offer->job.messages, a_job().messages);
  EXPECT_EQ(offer->job.max_tokens, 512u);

  for (auto kind : {JobPiece::Kind::chunk, JobPiece::Kind::done, JobPiece::Kind::error,
                    JobPiece::Kind::refused}) {
    // A finished piece carries token usage in place of text, so its text is empty and usage is
    // compared for that kind alone.
    JobPiece piece{"job_1", "a", 7, kind, kind == JobPiece::Kind::done ? "" : "text", {3, 4}};
    auto back = decode_piece(encode(piece));
    ASSERT_TRUE(back) << static_cast<int>(kind);
    EXPECT_EQ(back->kind, kind);
    EXPECT_EQ(back->seq, 7u);
    EXPECT_EQ(back->text, piece.text);
    if (kind == JobPiece::Kind::done) {
      EXPECT_EQ(back->usage.output_tokens, 4u);
    }
  }

  auto summary = decode_summary(encode(ReplicaSummary{"a", 3, {{"m1", 2}, {"m2", 0}}, false}));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->nodes, 3u);
  EXPECT_EQ(summary->free_slots, (std::map<std::string, std::size_t>{{"m1", 2}, {"m2", 0}}));

  auto news = decode_news(
      encode(NodeNews{NodeNews::Kind::offer, "a", "dev_1", 99, NodeOffer{{"m1"}, true}}));
  ASSERT_TRUE(news);
  EXPECT_EQ(news->kind, NodeNews::Kind::offer);
  EXPECT_EQ(news->offer.models, std::vector<std::string>{"m1"});
  EXPECT_TRUE(news->offer.shares);
  EXPECT_EQ(news->at_ms, 99u);
}

// Every case changes one member of a good message; each must be refused whole.
TEST(RelayMessages, MalformedOrUnboundedMessagesAreRefused) {
  Json offer = Json::parse(encode(JobOffer{"job_1", "b", a_job()}));
  std::vector<std::pair<const char*, Json>> offers = {
      {"replica id that would reach into other subjects", Json{{"from", "b.jobs"}}},
      {"no id", Json{{"id", ""}}},
      {"messages not a list", Json{{"messages", "hi"}}},
      {"no messages", Json{{"messages", Json::array()}}},
      {"a message with more than role and content",
       Json{{"messages", Json::array({{{"role", "user"}, {"content", "x"}, {"name", "y"}}})}}},
      {"a content that is not text",
       Json{{"messages", Json::array({{{"role", "user"}, {"content", 5}}})}}},
      {"negative max tokens", Json{{"maxTokens", -1}}},
      {"empty model", Json{{"model", ""}}},
  };
  for (const auto& [name, patch] : offers) {
    Json bad = offer;
    // The update replaces whole top-level members, so a patch for the messages swaps the entire
    // list and leaves the rest valid.
    bad.update(patch);
    EXPECT_FALSE(decode_offer(bad.dump())) << name;
  }
  Json too_many = offer;
  too_many["messages"] = Json::array();
  // The "<=" yields one message more than the limit.
  for (std::size_t i = 0; i <= kMaxChatMessages; ++i)
    too_many["messages"].push_back({{"role", "user"}, {"content", "x"}});
  EXPECT_FALSE(decode_offer(too_many.dump()));
  Json huge = offer;
  huge["messages"][0]["content"] = std::string(2 * kMaxChatBodyBytes, 'x');
  EXPECT_FALSE(decode_offer(huge.dump()));
  // The brackets balance, so this is well-formed JSON; it must be refused without a crash despite
  // nesting 10000 levels deep.
  EXPECT_FALSE(decode_offer(std::string(10000, '[') + std::string(10000, ']')));
  Json capped = offer;
  // Too many tokens is no reason to refuse: the value is lowered to the cap, whereas the negative
  // one above fails.
  capped["maxTokens"] = 1'000'000'000;
  EXPECT_EQ(decode_offer(capped.dump())->job.max_tokens, kMaxTokensCap);

  std::vector<std::pair<const char*, std::string>> pieces = {
      {"unknown type", R"({"id":"j","from":"a","seq":0,"type":"resume"})"},
      {"empty chunk", R"({"id":"j","from":"a","seq":0,"type":"chunk","delta":""})"},
      {"negative seq", R"({"id":"j","from":"a","seq":-1,"type":"chunk","delta":"x"})"},
      {"done without usage", R"({"id":"j","from":"a","seq":0,"type":"done"})"},
      {"error without message", R"({"id":"j","from":"a","seq":0,"type":"error"})"},
      {"not JSON", "chunk"},
  };
  for (const auto& [name, text] : pieces) EXPECT_FALSE(decode_piece(text)) << name;
  auto counted = decode_piece(
      R"({"id":"j","from":"a","seq":0,"type":"done","usage":{"inputTokens":1e30,"outputTokens":9999999999999}})");
  EXPECT_FALSE(counted);  // a count that is no whole number
  // A whole number beyond the cap is accepted and lowered, unlike the 1e30 before it, which JSON
  // parsing turns into a floating-point value.
  counted = decode_piece(
      R"({"id":"j","from":"a","seq":0,"type":"done","usage":{"inputTokens":1,"outputTokens":9999999999999}})");
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->usage.output_tokens, kMaxReportedTokens);

  std::vector<std::pair<const char*, std::string>> summaries = {
      {"no leaving", R"({"replica":"a","nodes":1,"models":{}})"},
      {"bad replica", R"({"replica":"a b","nodes":1,"models":{},"leaving":false})"},
      {"free not a count", R"({"replica":"a","nodes":1,"models":{"m":"2"},"leaving":false})"},
      {"model too long", R"({"replica":"a","nodes":1,"models":{")" +
                             std::string(kMaxModelIdBytes + 1, 'm') + R"(":1},"leaving":false})"},
  };
  for (const auto& [name, text] : summaries) EXPECT_FALSE(decode_summary(text)) << name;

  Json news =
      Json::parse(encode(NodeNews{NodeNews::Kind::offer, "a", "dev_1", 1, NodeOffer{{"m"}, true}}));
  news["models"] = Json::array();
  // One entry past the limit, all alike: repeated models count towards it too.
  for (std::size_t i = 0; i <= kMaxModels; ++i) news["models"].push_back("m");
  EXPECT_FALSE(decode_news(news.dump()));
  EXPECT_FALSE(decode_news(R"({"type":"attached","replica":"a","deviceId":"","at":1})"));
}

// The second argument of each report is the time it was heard, and expiry is measured from the
// latest one.
TEST(ReplicaDirectory, ChoosesByRoomAndForgetsTheSilentAndTheLeaving) {
  ReplicaDirectory dir;
  EXPECT_EQ(dir.heard({"a", 1, {{"m", 1}}, false}, 1000), ReplicaDirectory::Change::joined);
  EXPECT_EQ(dir.heard({"b", 2, {{"m", 3}, {"n", 0}}, false}, 1000),
            ReplicaDirectory::Change::joined);
  EXPECT_EQ(dir.heard({"c", 1, {{"m", 0}}, false}, 1000), ReplicaDirectory::Change::joined);
  // Most free slots first: b has 3 and a has 1, while c has none and is left out.
  EXPECT_EQ(dir.with_room("m"), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(dir.with_room("n").empty());
  EXPECT_TRUE(dir.serves("n"));  // busy, not absent
  EXPECT_FALSE(dir.serves("x"));
  EXPECT_EQ(dir.models(), (std::vector<std::string>{"m", "n"}));

  // Nothing changed in this report, but it moves the last-heard time of a from 1000 to 3000, which
  // is what keeps it through the expiry below.
  EXPECT_EQ(dir.heard({"a", 1, {{"m", 1}}, false}, 3000), ReplicaDirectory::Change::none);
  // The silence limit is 3500 ms. At 4499, b and c have been silent for 3499 and stay; at 4500
  // they reach the limit and go, while a has been silent for only 1500.
  EXPECT_EQ(dir.expire(4499, 3500), std::vector<std::string>{});
  EXPECT_EQ(dir.expire(4500, 3500), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(dir.knows("a"));
  EXPECT_EQ(dir.heard({"a", 0, {}, true}, 3100), ReplicaDirectory::Change::left);
  EXPECT_FALSE(dir.knows("a"));
  // A second farewell is no change, so a departure is reported once and the message does not add
  // the replica again.
  EXPECT_EQ(dir.heard({"a", 0, {}, true}, 3100), ReplicaDirectory::Change::none);
}

}  // namespace
}  // namespace tolva::cp
