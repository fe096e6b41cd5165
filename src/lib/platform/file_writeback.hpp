#pragma once

#include <cstdint>

namespace tolva {

// Writes a file that grows front to back out to disk as it arrives, so that its dirty pages
// stay within two windows: each full window is handed to the disk at once, and the one before
// it is waited for and dropped from the page cache. The final fsync then has little left to do,
// and a download of gigabytes neither floods the cache nor stalls at its end. Never fails: it
// only advises the kernel.
class FileWriteBack {
 public:
  static constexpr std::uint64_t kWindow = std::uint64_t{8} << 20;

  explicit FileWriteBack(int fd) : fd_(fd) {}

  // Call after each write with the file's length so far.
  void written_up_to(std::uint64_t end);
  // The file was truncated to `length` (a download that starts again).
  void restart_at(std::uint64_t length);

 private:
  int fd_;
  // Where the next window to hand to the disk begins.
  std::uint64_t next_ = 0;
};

}  // namespace tolva
