/*
 * Drives the Dispatcher with fakes at both ends: links that record what a node is sent, and sinks
 * that record what a consumer receives. A test attaches nodes with an offer, starts a job, then
 * plays the node by feeding JSON to on_message under the job id that start returned. Time is a
 * plain number that tests move by hand, with tick called to apply the deadlines. Between them the
 * tests fix how jobs are placed, handed on, ended and recorded.
 */
#include "control-plane/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tolva::cp {
namespace {

// Closing only sets a flag and does not detach the node, so a test that wants a lost connection
// calls detach itself.
struct FakeLink : NodeLink {
  std::vector<nlohmann::json> sent;
  bool closed = false;
  // Parsing throws on anything but JSON, so a malformed message fails the test at once.
  void send(std::string text) override { sent.push_back(nlohmann::json::parse(text)); }
  void close() override { closed = true; }
  std::string last_job() const { return sent.empty() ? "" : sent.back().value("jobId", ""); }
};

// The two optionals are set apart from each other: both empty means the job is still open, and a
// test can tell which way it ended.
struct FakeSink : JobSink {
  std::vector<std::string> chunks;
  std::optional<JobUsage> finished;
  std::optional<std::string> error;
  void chunk(const std::string& d) override { chunks.push_back(d); }
  void done(const JobUsage& u) override { finished = u; }
  void failed(const std::string& m) override { error = m; }
};

class DispatcherTest : public ::testing::Test {
 protected:
  // These members come before `d` because it is built from the settings and its callbacks use the
  // clock and the records; members are initialised in order and destroyed in reverse.
  std::uint64_t now = 1000;
  std::vector<JobRecord> records;
  DispatchSettings settings{/*job_deadline_ms=*/10000, /*chunk_deadline_ms=*/2000, 2, 2};
  Dispatcher d{[this] { return now; }, settings,
               [this](const JobRecord& r) { records.push_back(r); }};
  std::map<std::string, std::shared_ptr<FakeLink>> links;

  // The returned reference lasts only while some shared_ptr holds the link. Attaching the same id
  // again replaces the entry in `links`, so a test that still needs the old link must copy its
  // pointer first.
  FakeLink& node(const std::string& id, std::vector<std::string> models = {"m"},
                 bool shares = true) {
    auto link = std::make_shared<FakeLink>();
    links[id] = link;
    d.attach(id, link, NodeOffer{std::move(models), shares});
    return *link;
  }
  ChatJob job(const std::string& model = "m") {
    return ChatJob{"acct", model, nlohmann::json::array({{{"role", "user"}, {"content", "hi"}}}),
                   64};
  }
  // The sender is known by its link pointer and not by anything in the message.
  void say(FakeLink& link, nlohmann::json message) { d.on_message(&link, message.dump()); }
  void chunk(FakeLink& link, const std::string& job_id, const std::string& delta) {
    say(link, {{"type", "chunk"}, {"jobId", job_id}, {"delta", delta}});
  }
  // Whether this leads to a retry or ends the job depends on whether a chunk came first.
  void refuse(FakeLink& link, const std::string& job_id) {
    say(link, {{"type", "error"}, {"jobId", job_id}, {"message", "node is on battery"}});
  }
};

TEST_F(DispatcherTest, AJobGoesOutInTheNodeForm) {
  auto& a = node("a");
  auto sink = std::make_shared<FakeSink>();
  auto id = d.start(job(), sink);
  ASSERT_TRUE(id);
  ASSERT_EQ(a.sent.size(), 1u);
  // Compares the whole message, so an added or renamed field fails too.
  EXPECT_EQ(
      a.sent[0],
      nlohmann::json::parse(
          R"({"type":"job","jobId":")" + *id +
          R"(","modelId":"m","payload":{"messages":[{"role":"user","content":"hi"}],"maxTokens":64}})"));
  chunk(a, *id, "Hel");
  chunk(a, *id, "");  // empty pieces are not passed on
  chunk(a, *id, "lo");
  say(a, {{"type", "done"}, {"jobId", *id}, {"usage", {{"inputTokens", 3}, {"outputTokens", 2}}}});
  EXPECT_EQ(sink->chunks, (std::vector<std::string>{"Hel", "lo"}));
  ASSERT_TRUE(sink->finished);
  EXPECT_EQ(sink->finished->input_tokens, 3u);
  EXPECT_EQ(sink->finished->output_tokens, 2u);
  // A finished job leaves one record and no longer counts as running.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, "done");
  EXPECT_EQ(records[0].node_device, "a");
  EXPECT_EQ(d.jobs_running(), 0u);
}

TEST_F(DispatcherTest, OnlyConnectedSharingNodesWithTheModelTakeJobs) {
  node("paused", {"m"}, false);
  node("other-model", {"x"});
  auto none = d.start(job(), std::make_shared<FakeSink>());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no node serving model m is connected");
  // A node that does not share adds nothing to the list, though it is connected and has "m". A
  // changed offer takes effect without a new connection.
  EXPECT_EQ(d.models(), (std::vector<std::string>{"x"}));
  d.update_offer("paused", NodeOffer{{"m"}, true});
  EXPECT_TRUE(d.start(job(), std::make_shared<FakeSink>()));
  EXPECT_EQ(links["paused"]->sent.size(), 1u);
}

TEST_F(DispatcherTest, TheLeastLoadedNodeGoesFirstAndNoneTakesMoreThanTwo) {
  auto& a = node("a");
  auto& b = node("b");
  // Four jobs fill both nodes at two each, so the fifth is turned away at once and not queued.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(d.start(job(), std::make_shared<FakeSink>()));
  EXPECT_EQ(a.sent.size(), 2u);
  EXPECT_EQ(b.sent.size(), 2u);
  auto busy = d.start(job(), std::make_shared<FakeSink>());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "every node serving model m is busy");
  // A "done" without usage still frees the place, and the next job goes to b, the only node with
  // room.
  say(b, {{"type", "done"}, {"jobId", b.last_job()}});
  ASSERT_TRUE(d.start(job(), std::make_shared<FakeSink>()));
  EXPECT_EQ(b.sent.size(), 3u);
  EXPECT_EQ(a.sent.size(), 2u);
}

TEST_F(DispatcherTest, ARefusalBeforeTheFirstChunkIsRetriedOnOtherNodesAtMostTwice) {
  struct Case {
    int refusing;  // nodes that refuse, before one that answers
    bool answered;
    std::size_t nodes_asked;
  };
  // The first attempt plus two retries makes three nodes at most, so with three refusals the
  // fourth is never asked, though it is free.
  for (auto c : {Case{1, true, 2}, Case{2, true, 3}, Case{3, false, 3}}) {
    SCOPED_TRACE(c.refusing);
    // Jobs must run to their end without a record callback as well.
    Dispatcher fresh{[this] { return now; }, settings, nullptr};
    std::vector<std::shared_ptr<FakeLink>> nodes;
    for (int i = 0; i < 4; ++i) {
      nodes.push_back(std::make_shared<FakeLink>());
      fresh.attach("n" + std::to_string(i), nodes.back(), NodeOffer{{"m"}, true});
    }
    auto sink = std::make_shared<FakeSink>();
    auto id = fresh.start(job(), sink);
    ASSERT_TRUE(id);
    std::size_t asked = 0;
    // A refusal may hand the job to a node this sweep has already passed, hence several sweeps.
    // Four are enough for four nodes, as each sweep reaches at least one that is waiting.
    for (int round = 0; round < 4; ++round) {
      for (auto& n : nodes) {
        if (n->sent.empty() || n->last_job() != *id || n->closed) continue;
        n->closed = true;  // marks the node as asked
        ++asked;
        if (static_cast<int>(asked) <= c.refusing)
          fresh.on_message(n.get(), R"({"type":"error","jobId":")" + *id + R"(","message":"no"})");
        else
          fresh.on_message(n.get(), R"({"type":"done","jobId":")" + *id + R"("})");
      }
    }
    EXPECT_EQ(asked, c.nodes_asked);
    EXPECT_EQ(sink->finished.has_value(), c.answered);
    // The consumer sees the message of the refusal itself.
    if (!c.answered) {
      EXPECT_EQ(sink->error, "no");
    }
  }
}

TEST_F(DispatcherTest, AnErrorAfterTheFirstChunkEndsTheJob) {
  auto& a = node("a");
  auto& b = node("b");
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  // Both nodes are equally loaded, so the test looks up which one got the job and does not assume
  // an order.
  auto& first = a.last_job() == id ? a : b;
  chunk(first, id, "part");
  refuse(first, id);
  EXPECT_EQ(sink->error, "node is on battery");
  // One message in total shows there was no second attempt; after "part" had gone out, another
  // node's answer would have started over.
  EXPECT_EQ(a.sent.size() + b.sent.size(), 1u);
}

TEST_F(DispatcherTest, ANodeLostMidAnswerGivesTheConsumerAnError) {
  auto& a = node("a");
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  chunk(a, id, "half");
  d.detach(&a);
  EXPECT_EQ(sink->error, "the node serving this job was lost");
  EXPECT_EQ(d.nodes_connected(), 0u);
  EXPECT_EQ(records.at(0).outcome, "error");
}

TEST_F(DispatcherTest, ANodeLostBeforeAnsweringHandsTheJobOn) {
  auto& a = node("a");
  auto& b = node("b");
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  auto& first = a.last_job() == id ? a : b;
  auto& second = &first == &a ? b : a;
  // The job moves to the other node within this call, and the consumer hears nothing of it.
  d.detach(&first);
  EXPECT_EQ(second.last_job(), id);
  chunk(second, id, "ok");
  EXPECT_EQ(sink->chunks, std::vector<std::string>{"ok"});
}

TEST_F(DispatcherTest, ANewConnectionOfTheSameDeviceReplacesTheOld) {
  node("a");
  auto old = links["a"];  // kept past its replacement in `links`
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  chunk(*old, id, "x");
  auto& fresh = node("a");
  EXPECT_TRUE(old->closed);
  EXPECT_EQ(sink->error, "the node serving this job was lost");
  EXPECT_EQ(d.nodes_connected(), 1u);
  // The old socket's late answers count for nothing, and its closing does not drop the new one.
  chunk(*old, id, "late");
  // Detaching goes by link and not by device id, which is why the newer connection stays.
  d.detach(old.get());
  EXPECT_EQ(d.nodes_connected(), 1u);
  EXPECT_TRUE(d.start(job(), std::make_shared<FakeSink>()));
  // Only the new job arrives here: the old one had begun to answer and was ended, not moved.
  EXPECT_EQ(fresh.sent.size(), 1u);
}

TEST_F(DispatcherTest, DeadlinesEndSilentAndSlowJobs) {
  auto& a = node("a");
  // Silent from the start: retried elsewhere, and with nowhere else to go, failed.
  auto silent = std::make_shared<FakeSink>();
  auto silent_id = *d.start(job(), silent);
  // With no chunk yet, the 2000 ms count from the start of the job.
  now += 2000;
  d.tick();
  EXPECT_EQ(silent->error, "the node did not answer in time");

  // Answering, then silent for the chunk deadline.
  auto stalled = std::make_shared<FakeSink>();
  auto stalled_id = *d.start(job(), stalled);
  chunk(a, stalled_id, "a");
  // One millisecond short of the deadline, counted from the last chunk. The next step lands on
  // exactly 2000, which already counts as too late.
  now += 1999;
  d.tick();
  EXPECT_FALSE(stalled->error);
  now += 1;
  d.tick();
  EXPECT_EQ(stalled->error, "the node stopped answering");

  // Steady pieces, but past the overall deadline.
  auto slow = std::make_shared<FakeSink>();
  auto slow_id = *d.start(job(), slow);
  // Steps of 1000 ms stay inside the chunk deadline, so only the overall 10000 can end the job.
  // The tenth step reaches it, and its chunk is delivered before tick runs, hence ten chunks.
  for (int i = 0; i < 10 && !slow->error; ++i) {
    now += 1000;
    chunk(a, slow_id, "p");
    d.tick();
  }
  EXPECT_EQ(slow->error, "the job took too long");
  EXPECT_EQ(slow->chunks.size(), 10u);
  (void)silent_id;
}

TEST_F(DispatcherTest, MessagesOfTheWrongShapeOrFromAnotherNodeAreIgnored) {
  auto& a = node("a");
  auto& b = node("b");
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  auto& owner = a.last_job() == id ? a : b;
  auto& stranger = &owner == &a ? b : a;
  const std::string ignored[] = {
      "not json",
      R"([1,2])",
      R"({"type":"chunk","delta":"no job"})",
      R"({"type":"chunk","jobId":")" + id + R"(","delta":5})",
      R"({"type":"chunk","jobId":"job_other","delta":"x"})",
      R"({"type":"shout","jobId":")" + id + R"("})",
      std::string(300 * 1024, ' '),
  };
  for (const auto& text : ignored) d.on_message(&owner, text);
  // Right shape and right job id, but from a link that does not hold the job.
  chunk(stranger, id, "forged");
  EXPECT_TRUE(sink->chunks.empty());
  EXPECT_FALSE(sink->error);
  EXPECT_FALSE(sink->finished);
  // Token counts beyond belief are capped.
  say(owner, {{"type", "done"},
              {"jobId", id},
              {"usage", {{"inputTokens", -4}, {"outputTokens", 200'000'000'000ULL}}}});
  // Odd counts do not stop the job from finishing: the negative one becomes 0, and 200 billion
  // becomes 100 million.
  ASSERT_TRUE(sink->finished);
  EXPECT_EQ(sink->finished->input_tokens, 0u);
  EXPECT_EQ(sink->finished->output_tokens, 100'000'000u);
}

TEST_F(DispatcherTest, AnAnswerPastTheSizeLimitEndsTheJob) {
  auto& a = node("a");
  auto sink = std::make_shared<FakeSink>();
  auto id = *d.start(job(), sink);
  // Twenty pieces of 200 KiB come to 4000 KiB and pass; the next would make 4200, so the limit
  // lies between. The piece that crosses it is not delivered.
  std::string piece(200 * 1024, 'x');
  for (int i = 0; i < 25 && !sink->error; ++i) chunk(a, id, piece);
  EXPECT_EQ(sink->error, "the answer grew too long");
  EXPECT_EQ(sink->chunks.size(), 20u);
}

}  // namespace
}  // namespace tolva::cp
