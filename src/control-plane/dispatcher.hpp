#pragma once

// Sends consumers' chat jobs to connected nodes and brings the answers back. Knows nothing of
// sockets: a node is a NodeLink, a consumer a JobSink, and time comes from the injected clock,
// with `tick` called often to enforce the deadlines.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "control-plane/storage.hpp"
#include "lib/base/clock.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp {

// One live node connection. Both calls return at once; the socket does the work later.
class NodeLink {
 public:
  virtual ~NodeLink() = default;
  virtual void send(std::string text) = 0;
  virtual void close() = 0;
};

// What a node offers, from its last heartbeat.
struct NodeOffer {
  std::vector<std::string> models;
  bool shares = false;  // `shareCompute` on and `paused` off
};

struct ChatJob {
  std::string consumer_account;
  std::string model_id;
  nlohmann::json messages;  // list of {role, content}
  std::uint64_t max_tokens = 0;
};

struct JobUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};

// The consumer's side of one job: chunks, then exactly one of done or failed.
class JobSink {
 public:
  virtual ~JobSink() = default;
  virtual void chunk(const std::string& delta) = 0;
  virtual void done(const JobUsage& usage) = 0;
  virtual void failed(const std::string& message) = 0;
  // No node anywhere could take the job, found only after it was handed to another replica.
  virtual void unavailable(const std::string& message) { failed(message); }
};

class Peers;

struct DispatchSettings {
  std::uint64_t job_deadline_ms = 10 * 60 * 1000;
  std::uint64_t chunk_deadline_ms = 60 * 1000;
  std::size_t max_jobs_per_node = 2;
  // Other nodes tried after one that fails before its first chunk.
  int max_retries = 2;
};

class Dispatcher {
 public:
  // `on_finished` hears of every job as it ends (`node_device` is the node that answered last).
  Dispatcher(Clock clock, DispatchSettings settings,
             std::function<void(const JobRecord&)> on_finished);

  // The other replicas, for the jobs no node here can take; none routes in-process only. Set
  // before the first request and cleared only after the last.
  void set_peers(Peers* peers) { peers_ = peers; }

  // A node connected. An older connection of the same device is closed and its jobs are lost.
  void attach(const std::string& device_id, std::shared_ptr<NodeLink> link, NodeOffer offer);
  void detach(const NodeLink* link);
  void update_offer(const std::string& device_id, NodeOffer offer);
  // The same for a node of this replica only; false when the device is no node here.
  bool update_offer_here(const std::string& device_id, NodeOffer& offer);
  // The device connected to another replica at `elsewhere_ms`: a connection here made before
  // then is closed and its jobs lost.
  void drop(const std::string& device_id, std::uint64_t elsewhere_ms);
  void on_message(const NodeLink* link, std::string_view text);

  // Sends the job to the least-loaded node that serves its model and shares. The error says
  // why no node took it.
  // With no such node here, the peers get it.
  Result<std::string> start(ChatJob job, std::shared_ptr<JobSink> sink);
  // Only the nodes of this replica, under the given id: a job another replica handed over.
  Result<std::string> start_here(ChatJob job, std::shared_ptr<JobSink> sink, std::string id);
  // Ends the jobs whose deadlines passed.
  void tick();
  // Lets go of every node and job without a word to them, for the service's shutdown: the
  // sockets they hold must go before the event loop they live on.
  void clear();

  std::vector<std::string> models() const;
  // For each model the sharing nodes here serve, how many more jobs they would take now.
  std::map<std::string, std::size_t> free_slots() const;
  std::size_t nodes_connected() const;
  std::size_t jobs_running() const;

 private:
  struct Node {
    std::shared_ptr<NodeLink> link;
    NodeOffer offer;
    std::size_t load = 0;
    std::uint64_t served = 0;
    std::uint64_t attached_ms = 0;
  };
  struct Job {
    std::string id;
    ChatJob request;
    std::shared_ptr<JobSink> sink;
    std::string node_device;
    const NodeLink* link = nullptr;
    std::set<std::string> tried;
    int retries = 0;
    bool answering = false;  // a chunk has reached the consumer
    std::uint64_t started_ms = 0;
    std::uint64_t last_piece_ms = 0;
    std::size_t answer_bytes = 0;
    std::string last_error;
  };
  using Effects = std::vector<std::function<void()>>;
  using NodeEntry = std::pair<const std::string, Node>;

  NodeEntry* pick(const std::string& model, const std::set<std::string>& tried);
  bool serves(const std::string& model) const;
  // Starts the job on a node here; false when none has room (`busy`: one serves the model).
  bool start_locked(std::string id, ChatJob& request, std::shared_ptr<JobSink>& sink,
                    Effects& effects, bool& busy);
  void assign(Job& job, const std::string& device_id, Node& node, Effects& effects);
  // The node of `job` failed before any chunk: another node gets it, or the consumer the error.
  void retry_or_fail(Job& job, const std::string& message, Effects& effects);
  void finish(const std::string& job_id, const std::string& outcome, const std::string& message,
              JobUsage usage, Effects& effects);
  void release(Job& job);
  void lose_link(const NodeLink* link, Effects& effects);

  Clock clock_;
  DispatchSettings settings_;
  Peers* peers_ = nullptr;
  std::function<void(const JobRecord&)> on_finished_;
  mutable std::mutex mu_;
  std::map<std::string, Node> nodes_;
  std::unordered_map<const NodeLink*, std::string> device_of_link_;
  std::map<std::string, Job> jobs_;
};

}  // namespace tolva::cp
