#pragma once

// A real nats-server for a test, on a free loopback port behind a token made for the test;
// stopped and waited for when the object goes. The twin of nats-process.mjs.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>
#include <string>

extern char** environ;

namespace tolva::cp::testing {

class NatsServer {
 public:
  NatsServer() {
    std::random_device rd;
    token_ = std::to_string(rd()) + std::to_string(rd()) + std::to_string(rd());
    const char* given = std::getenv("TOLVA_NATS_SERVER");
    std::string program = given ? given : "/usr/sbin/nats-server";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string auth = token_;
    const char* argv[] = {program.c_str(), "-a",         "127.0.0.1", "-p", "-1",
                          "--auth",        auth.c_str(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // The server names its port in its log: read until that line or the pipe's end.
    std::string log;
    std::regex listening(R"(Listening for client connections on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    char buf[4096];
    while (pid_ > 0 && !std::regex_search(log, m, listening)) {
      auto n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      log.append(buf, static_cast<std::size_t>(n));
    }
    if (std::regex_search(log, m, listening)) port_ = std::stoi(m[1]);
    // Kept open and unread: past start-up the server logs only its shutdown at this level,
    // far less than the pipe holds.
    log_fd_ = out[0];
  }
  ~NatsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (log_fd_ >= 0) close(log_fd_);
  }
  NatsServer(const NatsServer&) = delete;
  NatsServer& operator=(const NatsServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string url() const { return "nats://" + token_ + "@127.0.0.1:" + std::to_string(port_); }

 private:
  std::string token_;
  pid_t pid_ = -1;
  int port_ = 0;
  int log_fd_ = -1;
};

}  // namespace tolva::cp::testing
