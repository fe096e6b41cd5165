/*
 * Places chat jobs on connected nodes and carries the nodes' answers back to each job's sink. One
 * lock guards the nodes, the jobs and the map from link to device. Under it the methods only
 * change state and collect effects, the calls to links and sinks, which they run in order after
 * releasing it. A job that has given its sink no text yet may move to another node when its node
 * fails, refuses or stays silent; after the first text it ends with an error instead. Work that
 * finds no place here goes to the peers when they are set.
 */
#include "control-plane/dispatcher.hpp"

#include <algorithm>

#include "control-plane/limits.hpp"
#include "control-plane/peers.hpp"
#include "control-plane/random_id.hpp"
#include "lib/base/json_depth.hpp"

namespace tolva::cp {

namespace {

// Invalid UTF-8 is replaced, since the default handler would throw, and this runs while a job is
// being assigned under the lock.
std::string job_message(const std::string& job_id, const ChatJob& job) {
  nlohmann::ordered_json m;
  m["type"] = "job";
  m["jobId"] = job_id;
  m["modelId"] = job.model_id;
  m["payload"] = {{"messages", job.messages}, {"maxTokens", job.max_tokens}};
  return m.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The counts are the node's own claim: a missing, negative or fractional one becomes 0, and a
// large one is cut to the cap.
std::uint64_t reported_tokens(const nlohmann::json& usage, const char* key) {
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_unsigned()) return 0;
  return std::min(it->get<std::uint64_t>(), kMaxReportedTokens);
}

}  // namespace

Dispatcher::Dispatcher(Clock clock, DispatchSettings settings,
                       std::function<void(const JobRecord&)> on_finished)
    : clock_(std::move(clock)), settings_(settings), on_finished_(std::move(on_finished)) {}

void Dispatcher::attach(const std::string& device_id, std::shared_ptr<NodeLink> link,
                        NodeOffer offer) {
  Effects effects;
  {
    std::lock_guard lock(mu_);
    auto old = nodes_.find(device_id);
    if (old != nodes_.end()) {
      auto old_link = old->second.link;
      // The old link is dropped before the new node is stored. Its unanswered jobs therefore move
      // to other devices or fail, and are not sent to this device again.
      lose_link(old_link.get(), effects);
      effects.push_back([old_link] { old_link->close(); });
    }
    // Has to come before the next statement, which moves link away.
    device_of_link_[link.get()] = device_id;
    nodes_[device_id] = Node{std::move(link), std::move(offer), 0, 0, clock_()};
  }
  // Run outside the lock, so a slow link or a sink that calls back into the dispatcher cannot
  // block or deadlock it.
  for (auto& e : effects) e();
  if (peers_) peers_->node_attached(device_id);
}

// A link that attach() has already replaced is no longer in device_of_link_, so its late detach
// removes nothing and the device's newer link stays.
void Dispatcher::detach(const NodeLink* link) {
  Effects effects;
  {
    std::lock_guard lock(mu_);
    lose_link(link, effects);
  }
  for (auto& e : effects) e();
  if (peers_) peers_->nodes_changed();
}

void Dispatcher::drop(const std::string& device_id, std::uint64_t elsewhere_ms) {
  Effects effects;
  {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(device_id);
    // A link attached after elsewhere_ms is kept: with one attached at 2000, a drop for 1500 does
    // nothing, while one for 2000 or later closes it.
    if (it == nodes_.end() || it->second.attached_ms > elsewhere_ms) return;
    auto link = it->second.link;
    lose_link(link.get(), effects);
    effects.push_back([link] { link->close(); });
  }
  for (auto& e : effects) e();
  if (peers_) peers_->nodes_changed();
}

// The caller holds mu_. The link leaves both maps first, so pick() cannot hand a job back to the
// lost node; then each of its jobs is ended or retried.
void Dispatcher::lose_link(const NodeLink* link, Effects& effects) {
  auto it = device_of_link_.find(link);
  if (it == device_of_link_.end()) return;
  std::string device_id = it->second;
  device_of_link_.erase(it);
  nodes_.erase(device_id);
  // Ids are gathered first because finish() erases from jobs_, which would break a loop running
  // over it.
  std::vector<std::string> affected;
  for (auto& [id, job] : jobs_)
    if (job.link == link) affected.push_back(id);
  for (const auto& id : affected) {
    auto job = jobs_.find(id);
    job->second.link = nullptr;  // its node is gone: nothing to release
    if (job->second.answering)
      finish(id, "error", "the node serving this job was lost", {}, effects);
    else
      retry_or_fail(job->second, "the node serving this job was lost", effects);
  }
}

void Dispatcher::update_offer(const std::string& device_id, NodeOffer offer) {
  // update_offer_here() moves from offer only when the device is connected here, so the peers
  // still get it whole.
  if (!update_offer_here(device_id, offer) && peers_) peers_->offer_elsewhere(device_id, offer);
}

bool Dispatcher::update_offer_here(const std::string& device_id, NodeOffer& offer) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(device_id);
  if (it == nodes_.end()) return false;
  it->second.offer = std::move(offer);
  return true;
}

Dispatcher::NodeEntry* Dispatcher::pick(const std::string& model,
                                        const std::set<std::string>& tried) {
  // With load and served counts of 1 and 5, 0 and 9, and 0 and 3, the third node wins: the lower
  // load goes first, then the lower served count. The result points into nodes_, so it may be used
  // only while the caller holds the lock.
  NodeEntry* best = nullptr;
  for (auto& entry : nodes_) {
    const auto& [device_id, node] = entry;
    if (!node.offer.shares || node.load >= settings_.max_jobs_per_node) continue;
    if (tried.count(device_id)) continue;
    const auto& models = node.offer.models;
    if (std::find(models.begin(), models.end(), model) == models.end()) continue;
    // The least-loaded first; among equals, the one that has served least, so work spreads.
    if (!best || node.load < best->second.load ||
        (node.load == best->second.load && node.served < best->second.served))
      best = &entry;
  }
  return best;
}

// The load goes up at once while the sending waits in effects, so the next pick() already sees the
// slot as taken. The effect shares ownership of the link, which keeps it alive until the message
// is sent.
void Dispatcher::assign(Job& job, const std::string& device_id, Node& node, Effects& effects) {
  job.node_device = device_id;
  job.link = node.link.get();
  job.tried.insert(device_id);
  // Each node gets the full silence deadline, counted from its own assignment.
  job.last_piece_ms = clock_();
  ++node.load;
  ++node.served;
  effects.push_back([link = node.link, text = job_message(job.id, job.request)]() mutable {
    link->send(std::move(text));
  });
}

bool Dispatcher::serves(const std::string& model) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](const auto& entry) {
    const auto& offer = entry.second.offer;
    return offer.shares &&
           std::find(offer.models.begin(), offer.models.end(), model) != offer.models.end();
  });
}

// The caller holds mu_. Request and sink are moved from only once a node is found, so after a
// failure they are still whole for the error text or for the peers.
bool Dispatcher::start_locked(std::string id, ChatJob& request, std::shared_ptr<JobSink>& sink,
                              Effects& effects, bool& busy) {
  NodeEntry* node = pick(request.model_id, {});
  if (!node) {
    // No node has been tried yet, so one that serves the model but was not picked must be full.
    busy = serves(request.model_id);
    return false;
  }
  Job job;
  job.id = id;
  job.request = std::move(request);
  job.sink = std::move(sink);
  job.started_ms = clock_();
  auto& stored = jobs_.emplace(std::move(id), std::move(job)).first->second;
  assign(stored, node->first, node->second, effects);
  return true;
}

Result<std::string> Dispatcher::start(ChatJob request, std::shared_ptr<JobSink> sink) {
  Effects effects;
  std::string id = random_id("job_");
  bool busy = false;
  bool started;
  {
    std::lock_guard lock(mu_);
    started = start_locked(id, request, sink, effects, busy);
  }
  if (!started) {
    if (peers_) return peers_->start(std::move(request), std::move(sink), busy);
    return fail(busy ? "every node serving model " + request.model_id + " is busy"
                     : "no node serving model " + request.model_id + " is connected");
  }
  for (auto& e : effects) e();
  return id;
}

Result<std::string> Dispatcher::start_here(ChatJob request, std::shared_ptr<JobSink> sink,
                                           std::string id) {
  Effects effects;
  bool busy = false;
  {
    std::lock_guard lock(mu_);
    // Refused before placing, because emplace would keep the running job of this id and the new
    // assignment would then fall on that one.
    if (jobs_.count(id)) return fail("a job with this id is running");
    if (!start_locked(id, request, sink, effects, busy))
      return fail(busy ? "every node serving model " + request.model_id + " is busy"
                       : "no node serving model " + request.model_id + " is connected");
  }
  for (auto& e : effects) e();
  return id;
}

// Gives the slot back at most once per assignment, as clearing the link makes a second call do
// nothing.
void Dispatcher::release(Job& job) {
  if (!job.link) return;
  auto device = device_of_link_.find(job.link);
  if (device != device_of_link_.end()) {
    auto node = nodes_.find(device->second);
    if (node != nodes_.end() && node->second.load > 0) --node->second.load;
  }
  job.link = nullptr;
}

// For jobs whose sink has no text yet. The tried set sends each retry to a new device: with
// max_retries at 2, a job meets at most 3 nodes. When finish() is reached the job is erased, so
// callers must not use the reference afterwards.
void Dispatcher::retry_or_fail(Job& job, const std::string& message, Effects& effects) {
  release(job);
  job.last_error = message;
  if (job.retries < settings_.max_retries) {
    if (NodeEntry* node = pick(job.request.model_id, job.tried)) {
      ++job.retries;
      assign(job, node->first, node->second, effects);
      return;
    }
  }
  finish(job.id, "error", message, {}, effects);
}

void Dispatcher::finish(const std::string& job_id, const std::string& outcome,
                        const std::string& message, JobUsage usage, Effects& effects) {
  auto it = jobs_.find(job_id);
  // The first ending wins; a later one finds no entry and does nothing.
  if (it == jobs_.end()) return;
  // job_id may refer to the id inside the stored job, which is moved from here, so it must not be
  // read below this line.
  Job job = std::move(it->second);
  jobs_.erase(it);
  release(job);
  JobRecord record{job.id,
                   job.request.consumer_account,
                   job.node_device,
                   job.request.model_id,
                   outcome,
                   job.started_ms,
                   clock_(),
                   usage.input_tokens,
                   usage.output_tokens};
  // Holds its own copies, since the job is gone by the time this runs. The sink hears the result
  // before on_finished_ gets the record.
  effects.push_back([sink = job.sink, outcome, message, usage, record, this] {
    if (outcome == "done")
      sink->done(usage);
    else
      sink->failed(message);
    if (on_finished_) on_finished_(record);
  });
}

void Dispatcher::on_message(const NodeLink* link, std::string_view text) {
  // Size and nesting are checked before parsing, so an oversized or deeply nested text costs no
  // parse. Messages of the wrong form are ignored without closing the link.
  if (text.size() > kMaxNodeMessageBytes || !json_depth_within(text, 8)) return;
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  auto type = message.find("type");
  auto job_id = message.find("jobId");
  if (type == message.end() || !type->is_string() || job_id == message.end() ||
      !job_id->is_string())
    return;
  Effects effects;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(job_id->get<std::string>());
    // Answers only count from the node the job is with now.
    if (it == jobs_.end() || it->second.link != link) return;
    Job& job = it->second;
    const auto& kind = type->get_ref<const std::string&>();
    if (kind == "chunk") {
      auto delta = message.find("delta");
      if (delta == message.end() || !delta->is_string()) return;
      std::string piece = delta->get<std::string>();
      // An empty piece is no answer: the job can still be retried and its silence deadline keeps
      // running.
      if (piece.empty()) return;
      job.answer_bytes += piece.size();
      // The piece that crosses the limit is counted but not passed on; the job ends with an error
      // instead.
      if (job.answer_bytes > kMaxAnswerBytes) {
        finish(job.id, "error", "the answer grew too long", {}, effects);
      } else {
        // From here the sink holds part of an answer, and another node would start over from the
        // beginning, so later failures end the job.
        job.answering = true;
        job.last_piece_ms = clock_();
        effects.push_back([sink = job.sink, piece = std::move(piece)] { sink->chunk(piece); });
      }
    } else if (kind == "done") {
      auto usage = message.find("usage");
      JobUsage counted;
      if (usage != message.end() && usage->is_object())
        counted = {reported_tokens(*usage, "inputTokens"), reported_tokens(*usage, "outputTokens")};
      finish(job.id, "done", "", counted, effects);
    } else if (kind == "error") {
      auto m = message.find("message");
      std::string reason = m != message.end() && m->is_string() ? m->get<std::string>() : "";
      if (reason.size() > kMaxShortTextBytes) reason.resize(kMaxShortTextBytes);
      if (reason.empty()) reason = "the node could not serve the job";
      if (job.answering)
        finish(job.id, "error", reason, {}, effects);
      else
        retry_or_fail(job, reason, effects);
    }
  }
  for (auto& e : effects) e();
}

void Dispatcher::tick() {
  Effects effects;
  {
    std::lock_guard lock(mu_);
    auto now = clock_();
    // If the clock steps back the age is 0; a plain subtraction would wrap to a huge number and
    // end the job.
    auto since = [now](std::uint64_t then) { return now > then ? now - then : 0; };
    // Collected first, as finish() erases from jobs_. A job past both deadlines goes into the
    // first list alone, so it is ended and not retried.
    std::vector<std::string> overall, silent;
    for (auto& [id, job] : jobs_) {
      if (since(job.started_ms) >= settings_.job_deadline_ms)
        overall.push_back(id);
      else if (since(job.last_piece_ms) >= settings_.chunk_deadline_ms)
        silent.push_back(id);
    }
    for (const auto& id : overall) finish(id, "error", "the job took too long", {}, effects);
    for (const auto& id : silent) {
      auto it = jobs_.find(id);
      if (it == jobs_.end()) continue;
      if (it->second.answering)
        finish(id, "error", "the node stopped answering", {}, effects);
      else
        retry_or_fail(it->second, "the node did not answer in time", effects);
    }
  }
  for (auto& e : effects) e();
}

// The maps are swapped out under the lock and destroyed after it is released, so destructors of
// links and sinks do not run while it is held. Jobs go without a call to done() or failed().
void Dispatcher::clear() {
  std::map<std::string, Node> nodes;
  std::map<std::string, Job> jobs;
  {
    std::lock_guard lock(mu_);
    nodes.swap(nodes_);
    jobs.swap(jobs_);
    device_of_link_.clear();
  }
}

std::vector<std::string> Dispatcher::models() const {
  // The set merges local and peer models into one sorted list without duplicates. Nodes at full
  // load count too, so a listed model may still be busy.
  std::set<std::string> all;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, node] : nodes_)
      if (node.offer.shares) all.insert(node.offer.models.begin(), node.offer.models.end());
  }
  if (peers_)
    for (auto& model : peers_->models()) all.insert(std::move(model));
  return {all.begin(), all.end()};
}

std::map<std::string, std::size_t> Dispatcher::free_slots() const {
  std::lock_guard lock(mu_);
  std::map<std::string, std::size_t> free;
  for (const auto& [id, node] : nodes_) {
    if (!node.offer.shares) continue;
    auto room =
        node.load < settings_.max_jobs_per_node ? settings_.max_jobs_per_node - node.load : 0;
    // A node's room is added to each model it offers: with a limit of 4 and a load of 1, a node
    // offering two models adds 3 to both. The numbers overlap, so they must not be summed across
    // models. A full node adds 0 but still lists its models.
    for (const auto& model : node.offer.models) free[model] += room;
  }
  return free;
}

std::size_t Dispatcher::nodes_connected() const {
  std::lock_guard lock(mu_);
  return nodes_.size();
}

std::size_t Dispatcher::jobs_running() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

}  // namespace tolva::cp
