#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/json_record.hpp"
#include "lib/base/result.hpp"
#include "lib/connectors/mcp_client.hpp"
#include "lib/connectors/tool_limits.hpp"
#include "lib/platform/credential_store.hpp"

namespace tolva {

// The running connectors, started lazily and stopped on a save. Every operation checks the
// configuration file again, so the file decides which connectors exist; only the processes
// (and the parsed file while it is unchanged) are kept.
//
// Each connector has its own lock, so operations on one connector run one at a time while
// different connectors never wait for each other. A listing asks every connector at once, each
// on a thread of its own, and waits for each at most `list_wait`: a slow or hung connector
// only leaves its own tools out.
class McpManager {
 public:
  static constexpr std::chrono::milliseconds kTestBound{15000};
  static constexpr std::chrono::milliseconds kListWait{10000};

  explicit McpManager(std::chrono::milliseconds test_bound = kTestBound,
                      std::chrono::milliseconds request_timeout = McpClient::kRequestTimeout,
                      std::chrono::milliseconds list_wait = kListWait, ToolLimits limits = {});
  ~McpManager();
  McpManager(const McpManager&) = delete;
  McpManager& operator=(const McpManager&) = delete;

  // The tools of every enabled connector, connectors in name order, within the tool limits.
  // Connectors that cannot be started or listed, or do not answer within `list_wait`,
  // contribute nothing.
  OrderedJson list_all_tools(const std::filesystem::path& config_path);
  // The same on a thread of its own, handing the list to `done` there; the caller never waits.
  void list_all_tools_async(const std::filesystem::path& config_path,
                            std::function<void(OrderedJson)> done);

  // Called, on a connector's listing thread, when a connector that a listing gave up waiting
  // for has started and listed its tools after all: a new listing would now include them.
  void on_late_tools(std::function<void()> listener);

  // Runs one tool; its text or the failure's text. A connector that does not answer within the
  // request timeout is stopped and the call fails; a call waits at most as long for another
  // operation on the same connector. Calls to different connectors never wait for each other.
  Result<std::string> call(const std::filesystem::path& config_path, const std::string& server,
                           const std::string& tool, Json arguments);
  // The same, with the images of the result.
  Result<ToolOutput> call_output(const std::filesystem::path& config_path,
                                 const std::string& server, const std::string& tool,
                                 Json arguments);

  // Stops every running connector. Idle ones stop now; one busy with a listing or call stops
  // as soon as that finishes, on the thread that ran it, so the caller never waits for it.
  void stop_all();

  // Where remote connectors' sign-in tokens are kept, and the clock that says when they run
  // out. Without it remote connectors are reached without a token.
  void use_credentials(CredentialStore* store, std::function<std::int64_t()> now_ms);

  // Stops the one connector's client, if it runs, as a save does for all.
  void stop(const std::string& name);

  // Names of the connectors with a running client, for inspection.
  std::vector<std::string> running() const;

  void set_list_wait(std::chrono::milliseconds wait) { list_wait_ms_ = wait.count(); }

  std::chrono::milliseconds test_bound() const { return std::chrono::milliseconds(test_bound_ms_); }
  void set_test_bound(std::chrono::milliseconds bound) { test_bound_ms_ = bound.count(); }

 private:
  // The clients and locks, shared with the listing threads, which may outlive the manager by
  // at most one request timeout.
  struct Core;
  static OrderedJson gather(Core& core, const std::filesystem::path& config_path,
                            std::chrono::milliseconds list_wait, const ToolLimits& limits);
  std::shared_ptr<Core> core_;
  std::atomic<std::chrono::milliseconds::rep> test_bound_ms_;
  std::atomic<std::chrono::milliseconds::rep> list_wait_ms_;
  ToolLimits limits_;
};

}  // namespace tolva
