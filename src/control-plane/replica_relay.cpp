/*
 * Passes chat jobs between replicas over NATS, so that a consumer on one can be served by a node
 * held by another. On the consumer's side start() records the job and publishes an offer, and
 * on_piece() feeds the numbered answer to the sink; on the node's side on_offer() runs the job
 * with a RemoteSink that sends those pieces. A background loop announces free slots, expires
 * silent replicas and ends overdue jobs. mu_ guards the directory and the relayed jobs, loop_mu_
 * the loop's flags; sink calls are gathered as effects and run once mu_ is free.
 */
#include "control-plane/replica_relay.hpp"

#include <utility>

#include "control-plane/random_id.hpp"

namespace tolva::cp {

namespace {

constexpr const char* kSummaries = "tolva.cp.replicas";
constexpr const char* kNodeNews = "tolva.cp.nodes";
// The longest pause between two steps, and so roughly how late a deadline or a silent replica may
// be noticed.
constexpr std::uint64_t kLoopTickMs = 250;
// At most this often when nodes come and go in a crowd.
constexpr std::uint64_t kMinAnnounceGapMs = 100;
constexpr std::uint64_t kLeaveFlushMs = 2000;

std::string jobs_subject(const std::string& replica) {
  return "tolva.cp.replica." + replica + ".jobs";
}
std::string pieces_subject(const std::string& replica) {
  return "tolva.cp.replica." + replica + ".pieces";
}

// `metrics` may be null, and then nothing is counted. Relaxed order is enough because no other
// data is published through a counter.
void count(Metrics* metrics, std::atomic<std::uint64_t> Metrics::*counter) {
  if (metrics) (metrics->*counter).fetch_add(1, std::memory_order_relaxed);
}

std::string busy_or_none(bool busy, const std::string& model) {
  return busy ? "every node serving model " + model + " is busy"
              : "no node serving model " + model + " is connected";
}

// The consumer's side of a job handed over by another replica: each piece goes back there,
// numbered in the order it was sent.
class RemoteSink final : public JobSink {
 public:
  RemoteSink(std::shared_ptr<NatsBus> bus, std::string to, std::string id, std::string from)
      : bus_(std::move(bus)),
        subject_(pieces_subject(to)),
        id_(std::move(id)),
        from_(std::move(from)) {}

  void chunk(const std::string& delta) override { send(JobPiece::Kind::chunk, delta, {}); }
  void done(const JobUsage& usage) override { send(JobPiece::Kind::done, "", usage); }
  void failed(const std::string& message) override { send(JobPiece::Kind::error, message, {}); }

 private:
  // The lock covers both the numbering and the publishing, so pieces go out in the order of their
  // numbers. Anything but a chunk ends the job, and later calls are dropped: after done() a late
  // failed() sends nothing.
  void send(JobPiece::Kind kind, const std::string& text, JobUsage usage) {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = kind != JobPiece::Kind::chunk;
    JobPiece piece{id_, from_, seq_++, kind, text, usage};
    // A piece that cannot go out leaves a gap the other side notices and reports.
    (void)bus_->publish(subject_, encode(piece));
  }

  std::shared_ptr<NatsBus> bus_;
  std::string subject_;
  std::string id_;
  std::string from_;
  std::mutex mu_;
  std::uint64_t seq_ = 0;
  bool ended_ = false;
};

}  // namespace

// Subscribing waits until the object is fully built, because its callbacks use it at once. If that
// fails, the relay is destroyed on the way out, which also closes the bus. The loop is not running
// yet; start_loop() begins it.
Result<std::unique_ptr<ReplicaRelay>> ReplicaRelay::create(
    std::shared_ptr<NatsBus> bus, Dispatcher& dispatcher, Clock clock, RelaySettings settings,
    std::function<void(const JobRecord&)> on_finished, Log log) {
  if (!valid_replica_id(settings.replica_id))
    return fail("a replica id is 1 to 64 letters, digits, '-' or '_'");
  std::unique_ptr<ReplicaRelay> relay(new ReplicaRelay(std::move(bus), dispatcher, std::move(clock),
                                                       std::move(settings), std::move(on_finished),
                                                       std::move(log)));
  TRY(relay->subscribe());
  return relay;
}

ReplicaRelay::ReplicaRelay(std::shared_ptr<NatsBus> bus, Dispatcher& dispatcher, Clock clock,
                           RelaySettings settings,
                           std::function<void(const JobRecord&)> on_finished, Log log)
    : bus_(std::move(bus)),
      dispatcher_(dispatcher),
      clock_(std::move(clock)),
      settings_(std::move(settings)),
      on_finished_(std::move(on_finished)),
      log_(std::move(log)) {}

// The loop thread and the subscriptions both use `this`, so the thread is joined and the bus
// closed before any member goes. After leave() the thread is no longer joinable and only the
// closing is left.
ReplicaRelay::~ReplicaRelay() {
  {
    std::lock_guard lock(loop_mu_);
    stopping_ = true;
  }
  loop_cv_.notify_all();
  if (loop_.joinable()) loop_.join();
  bus_->close();
}

Status ReplicaRelay::subscribe() {
  // Jobs and pieces come on subjects of this replica's own; summaries and node news are shared by
  // all replicas.
  const auto& self = settings_.replica_id;
  TRY(bus_->subscribe(jobs_subject(self), [this](std::string_view t) { on_offer(t); }));
  TRY(bus_->subscribe(pieces_subject(self), [this](std::string_view t) { on_piece(t); }));
  TRY(bus_->subscribe(kSummaries, [this](std::string_view t) { on_summary(t); }));
  TRY(bus_->subscribe(kNodeNews, [this](std::string_view t) { on_news(t); }));
  // The subscriptions hold before the first job can come.
  return bus_->flush(kLeaveFlushMs);
}

void ReplicaRelay::say(const std::string& line) const {
  if (log_) log_(line);
}

// Call it once: assigning to a std::thread that is still running ends the process. stopping_ is
// never reset, so a loop started after leave() would end at once.
void ReplicaRelay::start_loop() {
  loop_ = std::thread([this] {
    std::unique_lock lock(loop_mu_);
    while (!stopping_) {
      // Taken and cleared before the step, so a change reported while the step runs sets the flag
      // again and is announced in the next round. loop_mu_ is released first, which keeps
      // nodes_changed() from waiting on the step and the two mutexes from being held together.
      bool soon = std::exchange(announce_soon_, false);
      lock.unlock();
      if (soon) {
        std::lock_guard relay_lock(mu_);
        // Makes the coming step() announce whatever the interval says.
        announced_ = false;
      }
      step();
      lock.lock();
      // The first wait heeds only stopping_, which enforces the gap; the second also wakes for
      // news. A change 30 ms after a step is announced at 100 ms, one at 180 ms right away, and
      // without any the next step comes at 250 ms.
      loop_cv_.wait_for(lock, std::chrono::milliseconds(kMinAnnounceGapMs),
                        [this] { return stopping_; });
      loop_cv_.wait_for(lock, std::chrono::milliseconds(kLoopTickMs - kMinAnnounceGapMs),
                        [this] { return stopping_ || announce_soon_; });
    }
  });
}

// The goodbye is sent after the loop has been joined: an ordinary summary from the loop arriving
// behind it would make the others list this replica again.
void ReplicaRelay::leave() {
  {
    std::lock_guard lock(loop_mu_);
    stopping_ = true;
  }
  loop_cv_.notify_all();
  if (loop_.joinable()) loop_.join();
  announce(true);
  (void)bus_->flush(kLeaveFlushMs);
}

void ReplicaRelay::announce(bool leaving) {
  ReplicaSummary summary{settings_.replica_id, dispatcher_.nodes_connected(),
                         dispatcher_.free_slots(), leaving};
  (void)bus_->publish(kSummaries, encode(summary));
}

void ReplicaRelay::step() {
  auto now = clock_();
  bool due;
  {
    std::lock_guard lock(mu_);
    // Decided and noted under one lock, but announce() runs after it is released, since it asks
    // the dispatcher and publishes.
    due = !announced_ || now - last_announce_ms_ >= settings_.announce_ms;
    if (due) {
      announced_ = true;
      last_announce_ms_ = now;
    }
  }
  if (due) announce(false);

  Effects effects;
  {
    std::lock_guard lock(mu_);
    // A lost replica's jobs end before the deadlines are looked at, so they are reported as lost
    // and not as late.
    for (const auto& gone : directory_.expire(now, settings_.replica_timeout_ms)) {
      count(settings_.metrics, &Metrics::replicas_lost);
      say("replica " + gone + " lost: nothing heard for " +
          std::to_string(settings_.replica_timeout_ms) + "ms");
      lose_replica(gone, effects);
    }
    // `now` was read before the lock was taken, so a piece may have set last_heard_ms to a later
    // time; that counts as 0 elapsed instead of wrapping round.
    auto since = [now](std::uint64_t then) { return now > then ? now - then : 0; };
    const auto grace = settings_.replica_timeout_ms;
    // Ids are gathered first because end_here() erases from the map this loop walks.
    std::vector<std::pair<std::string, std::string>> late;
    for (const auto& [id, job] : relayed_) {
      // Both deadlines are stretched by the replica timeout: with a chunk deadline of 30000 ms and
      // a timeout of 5000 ms, say, a job ends after 35000 ms of silence. The whole-job limit is
      // tested first, so a job past both is reported as too long.
      if (since(job.started_ms) >= settings_.deadlines.job_deadline_ms + grace)
        late.emplace_back(id, "the job took too long");
      else if (since(job.last_heard_ms) >= settings_.deadlines.chunk_deadline_ms + grace)
        late.emplace_back(
            id, job.answering ? "the node stopped answering" : "the node did not answer in time");
    }
    for (const auto& [id, message] : late) end_here(id, message, effects);
  }
  // Run with mu_ free, so a slow sink holds up no other thread and one that calls back into the
  // relay does not meet a held lock.
  for (auto& e : effects) e();
}

void ReplicaRelay::lose_replica(const std::string& replica, Effects& effects) {
  std::vector<std::string> lost;
  for (const auto& [id, job] : relayed_)
    if (job.replica == replica) lost.push_back(id);
  // As on one replica when a node's connection drops: the consumer hears of it.
  for (const auto& id : lost) end_here(id, "the node serving this job was lost", effects);
}

// Ends a job from this side; an id no longer in the map is ignored. Call it with mu_ held. `id` is
// read after the entry is erased, so it must not refer to the map's own key.
void ReplicaRelay::end_here(const std::string& id, const std::string& message, Effects& effects) {
  auto it = relayed_.find(id);
  if (it == relayed_.end()) return;
  Relayed job = std::move(it->second);
  relayed_.erase(it);
  JobRecord record{id,       job.request.consumer_account,
                   "",       job.request.model_id,
                   "error",  job.started_ms,
                   clock_(), 0,
                   0};
  // on_finished_ is called only for jobs ended this way; a done, error or final refused piece in
  // on_piece() goes to the sink alone. The effect keeps its own copies, as the entry is gone by
  // the time it runs.
  effects.push_back([sink = job.sink, message, record, this] {
    sink->failed(message);
    if (on_finished_) on_finished_(record);
  });
}

// Gives the new job's id, or an error if no replica has room or the offer cannot be published.
// `busy_here` only shapes the message: a model served here or elsewhere is called busy, any other
// not connected.
Result<std::string> ReplicaRelay::start(ChatJob job, std::shared_ptr<JobSink> sink,
                                        bool busy_here) {
  auto id = random_id("job_");
  std::string first;
  std::string text;
  {
    std::lock_guard lock(mu_);
    auto candidates = directory_.with_room(job.model_id);
    if (candidates.empty())
      return fail(busy_or_none(busy_here || directory_.serves(job.model_id), job.model_id));
    first = candidates.front();
    // Encoded before `job` is moved into the table two steps below.
    text = encode(JobOffer{id, settings_.replica_id, job});
    auto now = clock_();
    Relayed relayed;
    relayed.request = std::move(job);
    relayed.sink = std::move(sink);
    relayed.replica = first;
    // The rest of the candidates, still with the most room first, are kept for refusals.
    relayed.others.assign(candidates.begin() + 1, candidates.end());
    relayed.started_ms = now;
    relayed.last_heard_ms = now;
    // Entered before the offer goes out, because the first piece may arrive before publish()
    // returns and on_piece() drops ids it does not know.
    relayed_.emplace(id, std::move(relayed));
  }
  if (auto sent = bus_->publish(jobs_subject(first), text); !sent) {
    std::lock_guard lock(mu_);
    relayed_.erase(id);
    return fail("the replicas holding nodes cannot be reached: " + sent.error());
  }
  count(settings_.metrics, &Metrics::jobs_to_replicas);
  return id;
}

void ReplicaRelay::offer_to(const std::string& replica, const std::string& text) {
  // A lost offer is noticed by the deadlines.
  (void)bus_->publish(jobs_subject(replica), text);
}

void ReplicaRelay::on_offer(std::string_view text) {
  auto offer = decode_offer(text);
  if (!offer) return;
  // The sink and the dispatcher both get the offer's id, so the pieces carry the id under which
  // the consumer's replica keeps the job.
  auto sink = std::make_shared<RemoteSink>(bus_, offer->from, offer->id, settings_.replica_id);
  auto started = dispatcher_.start_here(std::move(offer->job), sink, offer->id);
  if (!started) {
    // Number 0 is right here: the job never started, so no piece went before, and the other side
    // expects 0 from each replica it tries.
    JobPiece refusal{offer->id, settings_.replica_id, 0, JobPiece::Kind::refused, started.error(),
                     {}};
    (void)bus_->publish(pieces_subject(offer->from), encode(refusal));
    return;
  }
  count(settings_.metrics, &Metrics::jobs_from_replicas);
}

void ReplicaRelay::on_piece(std::string_view text) {
  auto piece = decode_piece(text);
  if (!piece) return;
  Effects effects;
  {
    std::lock_guard lock(mu_);
    auto it = relayed_.find(piece->id);
    // Pieces only count from the replica the job is with now.
    if (it == relayed_.end() || it->second.replica != piece->from) return;
    Relayed& job = it->second;
    // Both a gap and a repeat end the job: with 3 expected, a 4 or a 2 fails it, since the text
    // already passed on cannot be mended.
    if (piece->seq != job.next_seq) {
      end_here(piece->id, "part of the answer was lost between the service's replicas", effects);
    } else {
      ++job.next_seq;
      job.last_heard_ms = clock_();
      // Copied because several cases erase the entry, after which `job` refers to nothing.
      auto sink = job.sink;
      switch (piece->kind) {
        case JobPiece::Kind::chunk:
          // Changes only the message of a later timeout, from no answer in time to an answer that
          // stopped.
          job.answering = true;
          effects.push_back([sink, delta = std::move(piece->text)] { sink->chunk(delta); });
          break;
        case JobPiece::Kind::done:
          relayed_.erase(it);
          effects.push_back([sink, usage = piece->usage] { sink->done(usage); });
          break;
        case JobPiece::Kind::error:
          relayed_.erase(it);
          effects.push_back([sink, message = std::move(piece->text)] { sink->failed(message); });
          break;
        // With b and c left and b no longer known, b is skipped and c gets the offer. When none is
        // left, the consumer gets the last refusal's message through unavailable().
        case JobPiece::Kind::refused: {
          // Its nodes filled up since it last announced: the next replica with room, if any.
          while (!job.others.empty() && !directory_.knows(job.others.front()))
            job.others.erase(job.others.begin());
          if (job.others.empty()) {
            relayed_.erase(it);
            effects.push_back(
                [sink, message = std::move(piece->text)] { sink->unavailable(message); });
            break;
          }
          job.replica = job.others.front();
          job.others.erase(job.others.begin());
          // The next replica numbers its pieces from 0 again. Late ones from the previous replica
          // fail the sender test above, as job.replica has changed.
          job.next_seq = 0;
          // The offer is encoded now, under the lock, because the request lives in the table; only
          // the publishing waits until mu_ is free.
          effects.push_back([this, replica = job.replica,
                             text = encode(JobOffer{piece->id, settings_.replica_id,
                                                    job.request})] { offer_to(replica, text); });
          break;
        }
      }
    }
  }
  for (auto& e : effects) e();
}

void ReplicaRelay::on_summary(std::string_view text) {
  auto summary = decode_summary(text);
  if (!summary) return;
  if (summary->replica == settings_.replica_id) {
    // Its own are never echoed back: another replica has the same id, and both would take
    // the jobs meant for one.
    if (!twin_reported_.exchange(true))
      say("another replica announces itself as " + settings_.replica_id +
          "; give each replica its own --replica-id");
    return;
  }
  // Kept for the log and lose_replica(), since heard() takes the summary away.
  auto name = summary->replica;
  Effects effects;
  {
    std::lock_guard lock(mu_);
    switch (directory_.heard(std::move(*summary), clock_())) {
      case ReplicaDirectory::Change::joined:
        say("replica " + name + " joined");
        break;
      case ReplicaDirectory::Change::left:
        say("replica " + name + " left");
        // A replica that says goodbye ends its relayed jobs at once, just as one that falls silent
        // does in step().
        lose_replica(name, effects);
        break;
      case ReplicaDirectory::Change::none:
        break;
    }
  }
  for (auto& e : effects) e();
}

void ReplicaRelay::on_news(std::string_view text) {
  auto news = decode_news(text);
  // News under this replica's own id is ignored; acting on it could drop a node that is attached
  // here.
  if (!news || news->replica == settings_.replica_id) return;
  if (news->kind == NodeNews::Kind::attached)
    dispatcher_.drop(news->device_id, news->at_ms);
  else
    dispatcher_.update_offer_here(news->device_id, news->offer);
}

std::vector<std::string> ReplicaRelay::models() const {
  std::lock_guard lock(mu_);
  return directory_.models();
}

// The news tells the other replicas to drop the device; the summary with the changed slots follows
// from the loop.
void ReplicaRelay::node_attached(const std::string& device_id) {
  NodeNews news{NodeNews::Kind::attached, settings_.replica_id, device_id, clock_(), {}};
  (void)bus_->publish(kNodeNews, encode(news));
  nodes_changed();
}

// Only sets a flag and wakes the loop, so a burst of calls leads to one announcement and the
// caller does not wait for it.
void ReplicaRelay::nodes_changed() {
  {
    std::lock_guard lock(loop_mu_);
    announce_soon_ = true;
  }
  loop_cv_.notify_all();
}

// Publishes a heartbeat's offer to the other replicas, where on_news() hands it to the dispatcher.
// A failed publish is not reported.
void ReplicaRelay::offer_elsewhere(const std::string& device_id, const NodeOffer& offer) {
  NodeNews news{NodeNews::Kind::offer, settings_.replica_id, device_id, clock_(), offer};
  (void)bus_->publish(kNodeNews, encode(news));
}

}  // namespace tolva::cp
