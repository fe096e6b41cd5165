#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "connector_fixtures.hpp"
#include "lib/connectors/line_reader.hpp"
#include "lib/platform/process.hpp"

namespace tolva::testing {

// A loopback port nobody listens on right now, for a server that must be told its port.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A remote MCP server run as a child for one test, stopped with its process group at the end.
class RemoteServer {
 public:
  // The everything server of npm in its Streamable HTTP mode: event-stream answers, sessions.
  struct Everything {};
  explicit RemoteServer(Everything) {
    int port = free_port();
    start(SpawnSpec{
        "node",
        {source_path("ui/node_modules/@modelcontextprotocol/server-everything/dist/index.js"),
         "streamableHttp"},
        {{"PORT", std::to_string(port)}},
        StdioMode::Null,
        StdioMode::Pipe,
        StdioMode::Pipe,
        true});
    port_ = port;
    ready_ = wait_for(err_, "listening on port").has_value();
  }

  // sdk-server.mjs in `mode`: it picks its port and says which.
  explicit RemoteServer(const std::string& sdk_mode) {
    start(SpawnSpec{"node",
                    {source_path("tests/connectors/remote-servers/sdk-server.mjs"), sdk_mode},
                    {},
                    StdioMode::Null,
                    StdioMode::Pipe,
                    StdioMode::Null,
                    true});
    if (auto line = wait_for(out_, "listening ")) {
      port_ = std::stoi(line->substr(line->find(' ') + 1));
      ready_ = true;
    }
  }

  // A node program of the repository that picks its port and says which.
  struct Script {
    std::string path;
    std::vector<std::string> args;
  };
  explicit RemoteServer(const Script& script) {
    std::vector<std::string> args{source_path(script.path)};
    args.insert(args.end(), script.args.begin(), script.args.end());
    start(SpawnSpec{"node", args, {}, StdioMode::Null, StdioMode::Pipe, StdioMode::Null, true});
    if (auto line = wait_for(out_, "listening ")) {
      port_ = std::stoi(line->substr(line->find(' ') + 1));
      ready_ = true;
    }
  }

  ~RemoteServer() {
    if (child_) kill_tree(*child_);
  }
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  bool ready() const { return ready_; }
  std::string url(const std::string& path = "/mcp") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  pid_t pid() const { return child_ ? child_->pid() : -1; }

  // The first line of the server's standard output that contains `text`, read within 20 s.
  std::optional<std::string> wait_for_output(const std::string& text) {
    return wait_for(out_, text);
  }

 private:
  void start(const SpawnSpec& spec) {
    auto started = spawn(spec);
    if (!std::holds_alternative<ChildProcess>(started)) return;
    child_.emplace(std::move(std::get<ChildProcess>(started)));
    if (child_->stdout_pipe().valid()) out_.emplace(std::move(child_->stdout_pipe()));
    if (child_->stderr_pipe().valid()) err_.emplace(std::move(child_->stderr_pipe()));
  }

  static std::optional<std::string> wait_for(std::optional<LineReader>& reader,
                                             const std::string& text) {
    if (!reader) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      auto line = reader->read_line(deadline);
      if (!line || !*line) return std::nullopt;
      if ((*line)->find(text) != std::string::npos) return **line;
    }
  }

  std::optional<ChildProcess> child_;
  std::optional<LineReader> out_;
  std::optional<LineReader> err_;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace tolva::testing
