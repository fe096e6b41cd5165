#pragma once

// Routes jobs between replicas of the service through NATS. A consumer's job that no node of
// this replica can take goes to a replica whose nodes have room; that replica's dispatcher
// serves it as its own and sends each piece of the answer back, numbered, to this one. Every
// replica announces what its nodes can take, and one that falls silent is taken for stopped:
// the jobs it held end with an error event for their consumers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control-plane/dispatcher.hpp"
#include "control-plane/metrics.hpp"
#include "control-plane/nats_bus.hpp"
#include "control-plane/peers.hpp"
#include "control-plane/replica_directory.hpp"
#include "lib/base/clock.hpp"

namespace tolva::cp {

struct RelaySettings {
  std::string replica_id;
  // Counts jobs and replicas lost, when given.
  Metrics* metrics = nullptr;
  std::uint64_t announce_ms = 1000;
  // Three announcements missed: the replica is gone.
  std::uint64_t replica_timeout_ms = 3500;
  // The jobs' deadlines, as the dispatchers keep them; here they back up the serving
  // replica's own, one replica timeout later.
  DispatchSettings deadlines;
};

class ReplicaRelay final : public Peers {
 public:
  using Log = std::function<void(const std::string&)>;
  // Subscribes on `bus`; nothing is announced until `step` or `start_loop`.
  static Result<std::unique_ptr<ReplicaRelay>> create(
      std::shared_ptr<NatsBus> bus, Dispatcher& dispatcher, Clock clock, RelaySettings settings,
      std::function<void(const JobRecord&)> on_finished, Log log);
  // Stops the loop and closes the bus: no handler runs after it.
  ~ReplicaRelay() override;

  // Announces, drops silent replicas and ends the relayed jobs past their deadlines.
  void step();
  // Runs `step` on a thread of its own until `leave` or destruction.
  void start_loop();
  // Tells the others this replica is going, so they end its jobs at once.
  void leave();

  Result<std::string> start(ChatJob job, std::shared_ptr<JobSink> sink, bool busy_here) override;
  std::vector<std::string> models() const override;
  void node_attached(const std::string& device_id) override;
  void nodes_changed() override;
  void offer_elsewhere(const std::string& device_id, const NodeOffer& offer) override;

 private:
  // A job of a consumer here, served by the nodes of another replica.
  struct Relayed {
    ChatJob request;
    std::shared_ptr<JobSink> sink;
    std::string replica;
    std::vector<std::string> others;  // still to ask if this one refuses
    std::uint64_t next_seq = 0;
    std::uint64_t started_ms = 0;
    std::uint64_t last_heard_ms = 0;
    bool answering = false;
  };
  using Effects = std::vector<std::function<void()>>;

  ReplicaRelay(std::shared_ptr<NatsBus> bus, Dispatcher& dispatcher, Clock clock,
               RelaySettings settings, std::function<void(const JobRecord&)> on_finished, Log log);
  Status subscribe();
  void on_offer(std::string_view text);
  void on_piece(std::string_view text);
  void on_summary(std::string_view text);
  void on_news(std::string_view text);
  void announce(bool leaving);
  // Ends a relayed job that the serving replica will not end: it is gone or out of time.
  void end_here(const std::string& id, const std::string& message, Effects& effects);
  void lose_replica(const std::string& replica, Effects& effects);
  void offer_to(const std::string& replica, const std::string& text);
  void say(const std::string& line) const;

  std::shared_ptr<NatsBus> bus_;
  Dispatcher& dispatcher_;
  Clock clock_;
  RelaySettings settings_;
  std::function<void(const JobRecord&)> on_finished_;
  Log log_;

  mutable std::mutex mu_;
  ReplicaDirectory directory_;
  std::map<std::string, Relayed> relayed_;
  std::uint64_t last_announce_ms_ = 0;
  bool announced_ = false;
  std::atomic<bool> twin_reported_{false};

  std::mutex loop_mu_;
  std::condition_variable loop_cv_;
  bool stopping_ = false;
  bool announce_soon_ = false;
  std::thread loop_;
};

}  // namespace tolva::cp
