#include "lib/platform/file_writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tolva {

void FileWriteBack::written_up_to(std::uint64_t end) {
  while (end >= next_ + kWindow) {
    const auto start = static_cast<off_t>(next_);
    const auto window = static_cast<off_t>(kWindow);
#ifdef __linux__
    (void)::sync_file_range(fd_, start, window, SYNC_FILE_RANGE_WRITE);
    if (next_ >= kWindow) {
      const off_t earlier = start - window;
      (void)::sync_file_range(
          fd_, earlier, window,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      (void)::posix_fadvise(fd_, earlier, window, POSIX_FADV_DONTNEED);
    }
#else
    // Without ranged write-back, a data sync per window bounds the dirty pages the same way.
    (void)::fdatasync(fd_);
#endif
    next_ += kWindow;
  }
}

void FileWriteBack::restart_at(std::uint64_t length) {
  next_ = length - length % kWindow;
}

}  // namespace tolva
