#pragma once

// What one replica knows of the others: their last summaries and when each came. A replica
// not heard from within the timeout is taken for stopped, with its nodes. Not thread-safe.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "control-plane/relay_messages.hpp"

namespace tolva::cp {

class ReplicaDirectory {
 public:
  enum class Change { none, joined, left };
  // A summary arrived; one that says the replica is leaving removes it.
  Change heard(ReplicaSummary summary, std::uint64_t now_ms);
  // Removes and names the replicas silent for `timeout_ms` or more.
  std::vector<std::string> expire(std::uint64_t now_ms, std::uint64_t timeout_ms);
  bool knows(const std::string& replica) const { return replicas_.count(replica) != 0; }
  // The replicas whose nodes have room for the model, the most room first.
  std::vector<std::string> with_room(const std::string& model) const;
  // Whether any replica's sharing nodes serve the model, with room or without.
  bool serves(const std::string& model) const;
  std::vector<std::string> models() const;

 private:
  struct Entry {
    ReplicaSummary summary;
    std::uint64_t heard_ms = 0;
  };
  std::map<std::string, Entry> replicas_;
};

}  // namespace tolva::cp
