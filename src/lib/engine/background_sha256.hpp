#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "lib/engine/sha256_stream.hpp"

namespace tolva {

// SHA-256 computed on a thread of its own, so that hashing a download overlaps with receiving
// and writing it instead of adding to their time. Pieces are copied into a bounded queue; a
// caller that gets ahead by more than `kMaxQueued` bytes waits. One caller thread at a time.
class BackgroundSha256 {
 public:
  static constexpr std::size_t kMaxQueued = std::size_t{4} << 20;
  static constexpr std::size_t kBatch = std::size_t{1} << 20;

  BackgroundSha256();
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  void update(std::string_view piece);
  // Lower-case hex of everything given so far, once it is all hashed; starts again afterwards.
  std::string hex_digest();
  // Forgets everything given so far.
  void restart();

 private:
  void run();
  // Queues the pieces gathered so far.
  void hand_over();
  // Waits until the thread has hashed everything queued.
  void drain(std::unique_lock<std::mutex>& lock);

  // Only the caller's thread touches this.
  std::string pending_;
  Sha256Stream hash_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tolva
