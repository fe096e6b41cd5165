#include "lib/engine/background_sha256.hpp"

namespace tolva {

BackgroundSha256::BackgroundSha256() : thread_([this] { run(); }) {}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void BackgroundSha256::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::string piece = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    hash_.update(piece);
    lock.lock();
    busy_ = false;
    queued_bytes_ -= piece.size();
    changed_.notify_all();
  }
}

void BackgroundSha256::update(std::string_view piece) {
  // Gathered into batches first: one hand-over per small piece would cost more than it saves.
  pending_.append(piece);
  if (pending_.size() >= kBatch) hand_over();
}

void BackgroundSha256::hand_over() {
  if (pending_.empty()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_bytes_ < kMaxQueued; });
  queued_bytes_ += pending_.size();
  queue_.push_back(std::move(pending_));
  pending_ = std::string();
  pending_.reserve(kBatch);
  changed_.notify_all();
}

void BackgroundSha256::drain(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::string BackgroundSha256::hex_digest() {
  hand_over();
  std::unique_lock lock(mutex_);
  drain(lock);
  return hash_.hex_digest();
}

void BackgroundSha256::restart() {
  pending_.clear();
  std::unique_lock lock(mutex_);
  drain(lock);
  hash_.restart();
}

}  // namespace tolva
