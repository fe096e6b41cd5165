#pragma once

// The messages replicas send one another through NATS, as JSON texts, and their readers. What
// arrives is checked and bounded like anything else from outside.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control-plane/dispatcher.hpp"

namespace tolva::cp {

// A job handed to the replica that holds a node for it.
struct JobOffer {
  std::string id;
  std::string from;  // the replica that holds the consumer
  ChatJob job;
};

// One step of a job's answer, back to the consumer's replica. `seq` counts from 0 per job, so
// that a lost message is noticed rather than leaving a hole in the answer.
struct JobPiece {
  enum class Kind { chunk, done, error, refused };
  std::string id;
  std::string from;
  std::uint64_t seq = 0;
  Kind kind = Kind::chunk;
  std::string text;  // the chunk's delta, or the error's message
  JobUsage usage;
};

// What a replica's nodes can take now, sent every announcement interval and as it leaves.
struct ReplicaSummary {
  std::string replica;
  std::size_t nodes = 0;
  std::map<std::string, std::size_t> free_slots;  // model -> jobs the nodes would take now
  bool leaving = false;
};

// News of a node for every replica: it connected at `replica`, or heartbeated with an offer.
struct NodeNews {
  enum class Kind { attached, offer };
  Kind kind = Kind::attached;
  std::string replica;
  std::string device_id;
  std::uint64_t at_ms = 0;
  NodeOffer offer;
};

std::string encode(const JobOffer& offer);
std::string encode(const JobPiece& piece);
std::string encode(const ReplicaSummary& summary);
std::string encode(const NodeNews& news);

std::optional<JobOffer> decode_offer(std::string_view text);
std::optional<JobPiece> decode_piece(std::string_view text);
std::optional<ReplicaSummary> decode_summary(std::string_view text);
std::optional<NodeNews> decode_news(std::string_view text);

// Replica ids go into subjects: letters, digits, '-' and '_', 1 to 64 of them.
bool valid_replica_id(std::string_view id);

}  // namespace tolva::cp
