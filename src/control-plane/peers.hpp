#pragma once

// The dispatcher's view of the other replicas of the service: where the jobs go that no node
// of this replica can take, and who hears of this replica's nodes.

#include <memory>
#include <string>
#include <vector>

#include "control-plane/dispatcher.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp {

class Peers {
 public:
  virtual ~Peers() = default;
  // Hands the job to a replica whose nodes serve its model; the error says why none can.
  // `busy_here`: a node of this replica serves the model but has no room.
  virtual Result<std::string> start(ChatJob job, std::shared_ptr<JobSink> sink, bool busy_here) = 0;
  // The models the sharing nodes of the other replicas serve.
  virtual std::vector<std::string> models() const = 0;
  // A node connected here: a connection of the same device elsewhere is closed.
  virtual void node_attached(const std::string& device_id) = 0;
  // The nodes here changed: the others hear of it soon.
  virtual void nodes_changed() = 0;
  // A heartbeat of a device that is no node here: it may be one elsewhere.
  virtual void offer_elsewhere(const std::string& device_id, const NodeOffer& offer) = 0;
};

}  // namespace tolva::cp
