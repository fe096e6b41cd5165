#include "lib/platform/exit_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolva {

namespace {

// Whether `pid` has ended, leaving it to be reaped by its owner.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    // Reaped already (by its owner), so it has certainly ended.
    return errno == ECHILD;
  }
  return info.si_pid == pid;
}

}  // namespace

std::unique_ptr<ExitWatcher> ExitWatcher::start(pid_t pid, std::function<void()> on_exit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  std::unique_ptr<ExitWatcher> watcher(new ExitWatcher(Fd(fds[0]), Fd(fds[1])));
  ExitWatcher* self = watcher.get();
  watcher->thread_ =
      std::thread([self, pid, on_exit = std::move(on_exit)] { self->run(pid, on_exit); });
  return watcher;
}

void ExitWatcher::run(pid_t pid, const std::function<void()>& on_exit) {
  Fd exited = open_exit_watch(pid);
  for (;;) {
    pollfd fds[2] = {{stop_read_.get(), POLLIN, 0}, {exited.get(), POLLIN, 0}};
    // Without an exit descriptor (old kernels) the process is looked at twice a second.
    const int n = ::poll(fds, exited.valid() ? 2 : 1, exited.valid() ? -1 : 500);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[0].revents != 0)) return;
    if (exited.valid() ? fds[1].revents != 0 : has_ended(pid)) {
      on_exit();
      return;
    }
  }
}

ExitWatcher::~ExitWatcher() {
  const char byte = 1;
  (void)!::write(stop_write_.get(), &byte, 1);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tolva
