#include "lib/connectors/connection_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "lib/base/atomic_file.hpp"
#include "lib/connectors/connector_process.hpp"
#include "lib/connectors/connector_stderr.hpp"
#include "lib/connectors/mcp_client.hpp"

namespace tolva {

namespace {

using ToolNames = Result<std::vector<std::string>>;

std::vector<std::string> names_of(const Json& tools);

ToolNames list_tool_names(Fd input, Fd output, int give_up) {
  auto client = TRY(McpClient::attach(std::move(input), std::move(output), std::nullopt, give_up));
  const auto tools = TRY(client->list_tools());
  return names_of(tools);
}

// A descriptor that turns readable, for every thread polling it, once `raise` is called.
class GiveUpSignal {
 public:
  GiveUpSignal() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = Fd(fds[0]);
      write_ = Fd(fds[1]);
    }
  }
  int fd() const { return read_.get(); }
  void raise() {
    if (write_.valid()) (void)write_all(write_.get(), "x");
  }

 private:
  Fd read_, write_;
};

McpTestResult failed(std::string error) {
  return McpTestResult{false, {}, std::move(error)};
}

std::vector<std::string> names_of(const Json& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    if (!tool.is_object()) continue;
    auto name = tool.find("name");
    if (name != tool.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

// A remote server has no process to watch: each of its requests is bounded by the test's limit.
McpTestResult test_remote(const McpServerEntry& entry, std::chrono::milliseconds bound,
                          std::function<std::optional<std::string>()> token) {
  McpServerConfig config{"", {}, {}, true, entry.url, entry.headers};
  auto client = McpClient::start(config, bound, std::move(token));
  if (!client) return failed(client.error());
  auto tools = (*client)->list_tools();
  if (!tools) return failed(tools.error());
  return McpTestResult{true, names_of(*tools), std::nullopt};
}

}  // namespace

OrderedJson to_json(const McpTestResult& result) {
  OrderedJson out = OrderedJson::object();
  out["ok"] = result.ok;
  out["tools"] = result.tools;
  if (result.error) out["error"] = *result.error;
  return out;
}

std::string no_response_text(std::chrono::milliseconds bound) {
  return "no response within " + seconds_text(bound);
}

McpTestResult test_server(const std::filesystem::path& config_path, McpServerEntry entry,
                          std::chrono::milliseconds bound,
                          std::function<std::optional<std::string>()> token) {
  merge_stored_env(load_config(config_path), entry);
  if (!entry.url.empty()) return test_remote(entry, bound, std::move(token));
  McpServerConfig config{entry.command, entry.args, entry.env, true};

  auto child = spawn_connector(config, /*capture_stderr=*/true);
  if (!child) return failed(child.error());
  if (!child->stdin_pipe().valid() || !child->stdout_pipe().valid()) {
    kill_tree(*child);
    return failed("server opened no stdio pipes");
  }

  SharedText captured;
  GiveUpSignal give_up;
  std::thread drain(drain_stderr, std::move(child->stderr_pipe()), std::ref(captured),
                    give_up.fd());

  std::promise<ToolNames> channel;
  std::future<ToolNames> message = channel.get_future();
  std::thread worker([&channel, input = std::move(child->stdin_pipe()),
                      output = std::move(child->stdout_pipe()), fd = give_up.fd()]() mutable {
    channel.set_value(list_tool_names(std::move(input), std::move(output), fd));
  });

  bool answered = message.wait_for(bound) == std::future_status::ready;
  kill_tree(*child);
  // Processes that left the group could still hold the pipes; stop waiting for them.
  give_up.raise();
  worker.join();
  drain.join();

  if (!answered) return failed(with_stderr(no_response_text(bound), captured));
  ToolNames names = message.get();
  if (!names) return failed(with_stderr(names.error(), captured));
  return McpTestResult{true, std::move(*names), std::nullopt};
}

}  // namespace tolva
