// 1000 "tools/call" round trips to one connector through McpManager, and the same number
// straight over a pipe to the same kind of process, alternating in rounds; then the same for a
// remote connector on a loopback Streamable HTTP server, against the same request POSTed to it
// directly with libcurl. Prints the medians and ends with `call_ratio=… remote_ratio=…` (manager
// time per call over the direct time per call).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/base/atomic_file.hpp"
#include "lib/base/json_record.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/connectors/mcp_manager.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The baseline: the least a client can do, one request line out and lines in until its answer.
class PipeConnector {
 public:
  explicit PipeConnector(const tolva::McpServerConfig& config) {
    tolva::SpawnSpec spec{
        config.command,         config.args, {}, tolva::StdioMode::Pipe, tolva::StdioMode::Pipe,
        tolva::StdioMode::Null, true};
    auto started = tolva::spawn(spec);
    if (!std::holds_alternative<tolva::ChildProcess>(started)) {
      std::fprintf(stderr, "could not start the connector\n");
      std::exit(1);
    }
    child_.emplace(std::move(std::get<tolva::ChildProcess>(started)));
    exchange(R"({"id":0,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
             R"("clientInfo":{"name":"bench","version":"0"},"protocolVersion":"2024-11-05"}})",
             0);
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  }
  ~PipeConnector() { tolva::kill_tree(*child_); }

  std::string call(std::uint64_t id, const tolva::Json& args) {
    tolva::Json request = {{"id", id},
                           {"jsonrpc", "2.0"},
                           {"method", "tools/call"},
                           {"params", {{"name", "echo"}, {"arguments", args}}}};
    tolva::Json response = exchange(request.dump(), id);
    return response["result"]["content"][0]["text"].get<std::string>();
  }

 private:
  void send(const std::string& line) {
    (void)tolva::write_all(child_->stdin_pipe().get(), line + "\n");
  }

  tolva::Json exchange(const std::string& line, std::uint64_t id) {
    send(line);
    for (;;) {
      size_t newline;
      while ((newline = buffer_.find('\n')) == std::string::npos) {
        char chunk[8192];
        ssize_t n = ::read(child_->stdout_pipe().get(), chunk, sizeof chunk);
        if (n <= 0) {
          std::fprintf(stderr, "the connector closed its output\n");
          std::exit(1);
        }
        buffer_.append(chunk, static_cast<size_t>(n));
      }
      tolva::Json message = tolva::Json::parse(buffer_.substr(0, newline), nullptr, false);
      buffer_.erase(0, newline + 1);
      if (message.is_object() && message.value("id", tolva::Json()) == id) return message;
    }
  }

  std::optional<tolva::ChildProcess> child_;
  std::string buffer_;
};

// The remote server, started for the run; it says which port it took.
class RemoteServer {
 public:
  explicit RemoteServer(const std::string& script) {
    tolva::SpawnSpec spec{"node",
                          {script, "json"},
                          {},
                          tolva::StdioMode::Null,
                          tolva::StdioMode::Pipe,
                          tolva::StdioMode::Null,
                          true};
    auto started = tolva::spawn(spec);
    if (!std::holds_alternative<tolva::ChildProcess>(started)) {
      std::fprintf(stderr, "could not start the remote server\n");
      std::exit(1);
    }
    child_.emplace(std::move(std::get<tolva::ChildProcess>(started)));
    std::string line;
    char c;
    while (::read(child_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line += c;
    if (!line.starts_with("listening ")) {
      std::fprintf(stderr, "the remote server did not start: %s\n", line.c_str());
      std::exit(1);
    }
    url_ = "http://127.0.0.1:" + line.substr(10) + "/";
  }
  ~RemoteServer() { tolva::kill_tree(*child_); }
  const std::string& url() const { return url_; }

  // The baseline: one POST of the request, its JSON answer read whole.
  void call(std::uint64_t id, const tolva::Json& args) const {
    tolva::HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json, text/event-stream"},
                       {"MCP-Protocol-Version", "2025-06-18"}};
    request.body = tolva::Json{{"id", id},
                               {"jsonrpc", "2.0"},
                               {"method", "tools/call"},
                               {"params", {{"name", "structured"}, {"arguments", args}}}}
                       .dump();
    auto response = tolva::http_request(request);
    if (!response || response->status() != 200) {
      std::fprintf(stderr, "the direct call failed\n");
      std::exit(1);
    }
  }

 private:
  std::optional<tolva::ChildProcess> child_;
  std::string url_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <class F>
double microseconds_per_call(int calls, F&& one_call) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) one_call(i);
  std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc == 4 && std::string(argv[3]) == "--quick";
  if (argc != 3 && !quick) {
    std::fprintf(stderr, "usage: %s FAKE_CONNECTOR_SCRIPT REMOTE_SERVER_SCRIPT [--quick]\n",
                 argv[0]);
    return 2;
  }
  // Quick mode only shows that the benchmark still runs; its figures mean little.
  const int rounds = quick ? 2 : 10;
  const int calls_per_round = quick ? 10 : 100;
  tolva::McpServerConfig connector{"node", {argv[1]}, {}, true};

  char dir_template[] = "/tmp/tolva-bench-XXXXXX";
  if (!::mkdtemp(dir_template)) return 1;
  std::filesystem::path dir(dir_template);
  auto config_path = dir / "mcp.json";
  RemoteServer remote(argv[2]);
  tolva::McpConfig config{{"bench", connector},
                          {"remote", tolva::McpServerConfig{"", {}, {}, true, remote.url(), {}}}};
  if (!tolva::write_file_atomic(config_path, tolva::config_text(config)).ok()) return 1;

  tolva::McpManager manager;
  PipeConnector pipe(connector);
  tolva::Json args = {{"text", "a short tool argument"}};
  std::uint64_t next_id = 1;

  // Both connectors are started and warm before measuring.
  for (int i = 0; i < 50; ++i) {
    if (!manager.call(config_path, "bench", "echo", args).ok()) return 1;
    pipe.call(next_id++, args);
  }

  std::vector<double> through_manager, over_pipe;
  for (int round = 0; round < rounds; ++round) {
    auto via_manager = [&](int) {
      auto r = manager.call(config_path, "bench", "echo", args);
      if (!r.ok()) {
        std::fprintf(stderr, "call failed: %s\n", r.error().c_str());
        std::exit(1);
      }
    };
    auto via_pipe = [&](int) { pipe.call(next_id++, args); };
    // Alternate which side goes first so drift on the machine hits both alike.
    if (round % 2 == 0) {
      through_manager.push_back(microseconds_per_call(calls_per_round, via_manager));
      over_pipe.push_back(microseconds_per_call(calls_per_round, via_pipe));
    } else {
      over_pipe.push_back(microseconds_per_call(calls_per_round, via_pipe));
      through_manager.push_back(microseconds_per_call(calls_per_round, via_manager));
    }
  }

  for (int i = 0; i < 20; ++i) {
    if (!manager.call(config_path, "remote", "structured", args).ok()) return 1;
    remote.call(next_id++, args);
  }
  std::vector<double> remote_manager, remote_direct;
  for (int round = 0; round < rounds; ++round) {
    auto via_manager = [&](int) {
      auto r = manager.call(config_path, "remote", "structured", args);
      if (!r.ok()) {
        std::fprintf(stderr, "remote call failed: %s\n", r.error().c_str());
        std::exit(1);
      }
    };
    auto direct = [&](int) { remote.call(next_id++, args); };
    if (round % 2 == 0) {
      remote_manager.push_back(microseconds_per_call(calls_per_round, via_manager));
      remote_direct.push_back(microseconds_per_call(calls_per_round, direct));
    } else {
      remote_direct.push_back(microseconds_per_call(calls_per_round, direct));
      remote_manager.push_back(microseconds_per_call(calls_per_round, via_manager));
    }
  }
  manager.stop_all();
  std::filesystem::remove_all(dir);

  double m = median(through_manager), p = median(over_pipe);
  double rm = median(remote_manager), rd = median(remote_direct);
  std::printf("calls: %d through the manager, %d over a pipe, in %d alternating rounds\n",
              rounds * calls_per_round, rounds * calls_per_round, rounds);
  std::printf("median per call: manager %.1f us, pipe %.1f us\n", m, p);
  std::printf("remote median per call: manager %.1f us, direct POST %.1f us\n", rm, rd);
  std::printf("call_ratio=%.3f remote_ratio=%.3f\n", m / p, rm / rd);
  return 0;
}
