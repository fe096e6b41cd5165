#include "control-plane/replica_relay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "control-plane/relay_messages.hpp"
#include "nats_server.hpp"

namespace tolva::cp {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Messages cross the real server on the library's threads: tests wait for what they expect,
// up to a deadline.
constexpr auto kDeadline = 10s;

template <class Pred>
bool eventually(Pred pred) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Link : NodeLink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Json> jobs;
  bool closed = false;
  void send(std::string text) override {
    std::lock_guard lock(mu);
    jobs.push_back(Json::parse(text));
    cv.notify_all();
  }
  void close() override {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
  // The id of the n-th job this node got, once it has come.
  std::string job(std::size_t n = 0) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, kDeadline, [&] { return jobs.size() > n; })) return "";
    return jobs[n].value("jobId", "");
  }
  bool was_closed() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kDeadline, [&] { return closed; });
  }
};

struct Sink : JobSink {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> chunks;
  std::optional<JobUsage> usage;
  std::optional<std::string> error;
  bool refused = false;
  void chunk(const std::string& d) override {
    std::lock_guard lock(mu);
    chunks.push_back(d);
    cv.notify_all();
  }
  void done(const JobUsage& u) override {
    end([&] { usage = u; });
  }
  void failed(const std::string& m) override {
    end([&] { error = m; });
  }
  void unavailable(const std::string& m) override {
    end([&] {
      error = m;
      refused = true;
    });
  }
  bool ended() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kDeadline, [&] { return usage || error; });
  }
  std::size_t chunk_count() {
    std::lock_guard lock(mu);
    return chunks.size();
  }

 private:
  template <class F>
  void end(F f) {
    std::lock_guard lock(mu);
    f();
    cv.notify_all();
  }
};

// One replica: its own clock, dispatcher and relay on a connection of its own.
struct Replica {
  std::atomic<std::uint64_t> now{1'000'000};
  std::mutex records_mu;
  std::vector<JobRecord> records;
  Dispatcher dispatcher;
  std::unique_ptr<ReplicaRelay> relay;
  std::map<std::string, std::shared_ptr<Link>> links;

  Replica(const std::string& id, const std::string& url)
      : dispatcher([this] { return now.load(); }, DispatchSettings{10000, 2000, 2, 2},
                   [this](const JobRecord& r) { record(r); }) {
    auto bus = NatsBus::connect(url, "test " + id);
    EXPECT_TRUE(bus) << (bus ? "" : bus.error());
    if (!bus) return;
    RelaySettings settings;
    settings.replica_id = id;
    settings.deadlines = DispatchSettings{10000, 2000, 2, 2};
    auto made = ReplicaRelay::create(
        std::shared_ptr<NatsBus>(bus.release_value()), dispatcher, [this] { return now.load(); },
        settings, [this](const JobRecord& r) { record(r); }, nullptr);
    EXPECT_TRUE(made);
    if (!made) return;
    relay = made.release_value();
    dispatcher.set_peers(relay.get());
  }
  ~Replica() {
    relay.reset();
    dispatcher.set_peers(nullptr);
    dispatcher.clear();
  }
  void record(const JobRecord& r) {
    std::lock_guard lock(records_mu);
    records.push_back(r);
  }
  std::vector<JobRecord> recorded() {
    std::lock_guard lock(records_mu);
    return records;
  }
  Link& node(const std::string& device, std::vector<std::string> models = {"m"}) {
    auto link = std::make_shared<Link>();
    links[device] = link;
    dispatcher.attach(device, link, NodeOffer{std::move(models), true});
    return *link;
  }
  void say(const std::string& device, Json message) {
    dispatcher.on_message(links[device].get(), message.dump());
  }
};

ChatJob job(const std::string& model = "m") {
  return ChatJob{"acct", model, Json::array({{{"role", "user"}, {"content", "hi"}}}), 64};
}

class ReplicaRelayTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nats.running()) << "nats-server did not start"; }
  // `at` announced what its nodes can take and `to` has heard it.
  void announce(Replica& at, Replica& to, const std::string& model = "m") {
    at.relay->step();
    auto models = [&] { return to.dispatcher.models(); };
    ASSERT_TRUE(eventually([&] {
      auto m = models();
      return std::find(m.begin(), m.end(), model) != m.end();
    }));
  }
  testing::NatsServer nats;
};

TEST_F(ReplicaRelayTest, AJobFromAnotherReplicaIsServedHereAndStreamsBackInOrder) {
  Replica a("a", nats.url()), b("b", nats.url());
  auto& link = a.node("dev_1");
  announce(a, b);
  auto sink = std::make_shared<Sink>();
  auto id = b.dispatcher.start(job(), sink);
  ASSERT_TRUE(id) << id.error();
  ASSERT_EQ(link.job(), *id);  // the same job id on both sides
  EXPECT_EQ(b.dispatcher.jobs_running(), 0u);
  EXPECT_EQ(a.dispatcher.jobs_running(), 1u);
  std::vector<std::string> words;
  for (int i = 0; i < 200; ++i) {
    words.push_back("w" + std::to_string(i));
    a.say("dev_1", {{"type", "chunk"}, {"jobId", *id}, {"delta", words.back()}});
  }
  a.say("dev_1",
        {{"type", "done"}, {"jobId", *id}, {"usage", {{"inputTokens", 1}, {"outputTokens", 200}}}});
  ASSERT_TRUE(sink->ended());
  EXPECT_EQ(sink->chunks, words);
  ASSERT_TRUE(sink->usage);
  EXPECT_EQ(sink->usage->output_tokens, 200u);
  // Recorded once, by the replica whose node served it.
  ASSERT_EQ(a.recorded().size(), 1u);
  EXPECT_EQ(a.recorded()[0].node_device, "dev_1");
  EXPECT_TRUE(b.recorded().empty());
}

TEST_F(ReplicaRelayTest, AReplicaWhoseNodesFilledUpHandsTheJobToTheNext) {
  Replica a("a", nats.url()), b("b", nats.url()), c("c", nats.url());
  auto& at_a = a.node("dev_a");
  // C's node serves one more model, by which the test knows when B has heard of C.
  auto& at_c = c.node("dev_c", {"m", "mc"});
  announce(a, b);
  announce(c, b, "mc");
  // A's node fills up after it announced room: A refuses, C serves.
  auto local1 = a.dispatcher.start(job(), std::make_shared<Sink>());
  auto local2 = a.dispatcher.start(job(), std::make_shared<Sink>());
  ASSERT_TRUE(local1 && local2);
  auto sink = std::make_shared<Sink>();
  auto id = b.dispatcher.start(job(), sink);
  ASSERT_TRUE(id);
  ASSERT_EQ(at_c.job(), *id);
  c.say("dev_c", {{"type", "chunk"}, {"jobId", *id}, {"delta", "from c"}});
  c.say("dev_c",
        {{"type", "done"}, {"jobId", *id}, {"usage", {{"inputTokens", 1}, {"outputTokens", 1}}}});
  ASSERT_TRUE(sink->ended());
  EXPECT_EQ(sink->chunks, std::vector<std::string>{"from c"});
  {
    std::lock_guard lock(at_a.mu);
    EXPECT_EQ(at_a.jobs.size(), 2u);  // only its own two
  }

  // C fills up too and A is still full: the last refusal reaches the consumer as no room.
  ASSERT_TRUE(c.dispatcher.start(job(), std::make_shared<Sink>()));
  ASSERT_TRUE(c.dispatcher.start(job(), std::make_shared<Sink>()));
  auto refused = std::make_shared<Sink>();
  ASSERT_TRUE(b.dispatcher.start(job(), refused));
  ASSERT_TRUE(refused->ended());
  EXPECT_TRUE(refused->refused);
  EXPECT_EQ(*refused->error, "every node serving model m is busy");

  // Once every replica has said so, at its next announcement, the consumer is told at once.
  for (auto* r : {&a, &c}) {
    r->now += 1000;
    r->relay->step();
  }
  ASSERT_TRUE(eventually([&] { return !b.dispatcher.start(job(), std::make_shared<Sink>()); }));
  auto none = b.dispatcher.start(job(), std::make_shared<Sink>());
  EXPECT_EQ(none.error(), "every node serving model m is busy");
  EXPECT_EQ(b.dispatcher.start(job("other"), std::make_shared<Sink>()).error(),
            "no node serving model other is connected");
}

TEST_F(ReplicaRelayTest, AReplicaThatFallsSilentTakesItsJobsWithIt) {
  Replica a("a", nats.url()), b("b", nats.url());
  auto& link = a.node("dev_1");
  announce(a, b);
  auto sink = std::make_shared<Sink>();
  auto id = b.dispatcher.start(job(), sink);
  ASSERT_TRUE(id);
  ASSERT_EQ(link.job(), *id);
  a.say("dev_1", {{"type", "chunk"}, {"jobId", *id}, {"delta", "Half an"}});
  ASSERT_TRUE(eventually([&] { return sink->chunk_count() == 1; }));

  b.now += 3499;
  b.relay->step();
  EXPECT_FALSE(sink->usage || sink->error);
  b.now += 1;
  b.relay->step();
  ASSERT_TRUE(sink->ended());
  EXPECT_EQ(*sink->error, "the node serving this job was lost");
  EXPECT_TRUE(b.dispatcher.models().empty());
  ASSERT_EQ(b.recorded().size(), 1u);
  EXPECT_EQ(b.recorded()[0].outcome, "error");
}

TEST_F(ReplicaRelayTest, APieceLostOnTheWayEndsTheAnswerWithAnError) {
  Replica a("a", nats.url()), b("b", nats.url());
  a.node("dev_1");
  announce(a, b);
  auto sink = std::make_shared<Sink>();
  auto id = b.dispatcher.start(job(), sink);
  ASSERT_TRUE(id);
  // Another client on the same server sends B a piece out of sequence, as if one was dropped.
  auto other = NatsBus::connect(nats.url(), "test forger");
  ASSERT_TRUE(other);
  ASSERT_TRUE((*other)->publish("tolva.cp.replica.b.pieces",
                                encode(JobPiece{*id, "a", 1, JobPiece::Kind::chunk, "x", {}})));
  ASSERT_TRUE(sink->ended());
  EXPECT_EQ(*sink->error, "part of the answer was lost between the service's replicas");
  EXPECT_TRUE(sink->chunks.empty());
}

TEST_F(ReplicaRelayTest, NodesAndTheirHeartbeatsAreKnownAcrossReplicas) {
  Replica a("a", nats.url()), b("b", nats.url());
  auto& old = a.node("dev_1", {"m"});
  announce(a, b);
  // A heartbeat that B takes for a node it does not hold reaches the node at A.
  b.dispatcher.update_offer("dev_1", NodeOffer{{"m2"}, true});
  ASSERT_TRUE(eventually([&] { return a.dispatcher.free_slots().count("m2") == 1; }));
  EXPECT_EQ(a.dispatcher.free_slots().count("m"), 0u);
  // The device connects again at B: A lets its older connection go.
  b.now += 10;
  b.node("dev_1", {"m"});
  EXPECT_TRUE(old.was_closed());
  EXPECT_EQ(a.dispatcher.nodes_connected(), 0u);
  EXPECT_EQ(b.dispatcher.nodes_connected(), 1u);

  // Offers that do not parse change nothing.
  auto other = NatsBus::connect(nats.url(), "test hostile");
  ASSERT_TRUE(other);
  for (const char* text : {"{", "[]", R"({"id":"j","from":"x.y"})", ""})
    ASSERT_TRUE((*other)->publish("tolva.cp.replica.b.jobs", text));
  ASSERT_TRUE((*other)->flush(5000));
  EXPECT_EQ(b.dispatcher.jobs_running(), 0u);
}

}  // namespace
}  // namespace tolva::cp
