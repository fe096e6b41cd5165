/*
 * Keeps the last summary of each other replica by name and answers from these which replicas could
 * take a job. heard() adds, refreshes or removes an entry and expire() drops the silent ones; both
 * report the change, so that the caller can deal with jobs placed there.
 */
#include "control-plane/replica_directory.hpp"

#include <algorithm>
#include <set>

namespace tolva::cp {

namespace {
// More replicas than any network runs: a flood of made-up names cannot grow the table.
constexpr std::size_t kMaxReplicas = 1024;
}  // namespace

// `none` covers a refresh, a goodbye from an unknown replica and a newcomer turned away by a full
// table.
ReplicaDirectory::Change ReplicaDirectory::heard(ReplicaSummary summary, std::uint64_t now_ms) {
  auto it = replicas_.find(summary.replica);
  if (summary.leaving) {
    if (it == replicas_.end()) return Change::none;
    replicas_.erase(it);
    return Change::left;
  }
  if (it != replicas_.end()) {
    it->second = Entry{std::move(summary), now_ms};
    return Change::none;
  }
  // Tested after the lookup, so a full table still takes fresh summaries from the replicas it
  // knows.
  if (replicas_.size() >= kMaxReplicas) return Change::none;
  // Copied first because the summary that holds the name is moved away in the same call.
  auto name = summary.replica;
  replicas_.emplace(std::move(name), Entry{std::move(summary), now_ms});
  return Change::joined;
}

std::vector<std::string> ReplicaDirectory::expire(std::uint64_t now_ms, std::uint64_t timeout_ms) {
  std::vector<std::string> gone;
  for (auto it = replicas_.begin(); it != replicas_.end();) {
    // The first test guards the unsigned subtraction: heard at 1000 with now at 900 would wrap to
    // a huge age and drop a live replica.
    if (now_ms >= it->second.heard_ms && now_ms - it->second.heard_ms >= timeout_ms) {
      gone.push_back(it->first);
      it = replicas_.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

std::vector<std::string> ReplicaDirectory::with_room(const std::string& model) const {
  std::vector<std::pair<std::size_t, std::string>> room;
  for (const auto& [name, entry] : replicas_) {
    auto it = entry.summary.free_slots.find(model);
    if (it != entry.summary.free_slots.end() && it->second > 0) room.emplace_back(it->second, name);
  }
  // Stable, so ties keep the map's name order: a with 2, b with 5 and c with 2 give b, a, c.
  std::stable_sort(room.begin(), room.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (auto& [free, name] : room) names.push_back(std::move(name));
  return names;
}

// Looks for the model's presence, not its count, so an entry with 0 free slots is a yes.
bool ReplicaDirectory::serves(const std::string& model) const {
  return std::any_of(replicas_.begin(), replicas_.end(),
                     [&](const auto& e) { return e.second.summary.free_slots.count(model) != 0; });
}

std::vector<std::string> ReplicaDirectory::models() const {
  std::set<std::string> all;
  for (const auto& [name, entry] : replicas_)
    for (const auto& [model, free] : entry.summary.free_slots) all.insert(model);
  return {all.begin(), all.end()};
}

}  // namespace tolva::cp
