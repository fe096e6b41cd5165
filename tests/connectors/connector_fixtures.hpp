#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "lib/base/json_record.hpp"
#include "lib/connectors/mcp_config.hpp"
#include "lib/platform/process.hpp"

namespace tolva::testing {

inline std::string source_path(const std::string& relative) {
  return std::string(TOLVA_SOURCE_DIR) + "/" + relative;
}

// The small connector for protocol corners, configured through its environment.
inline McpServerConfig fake_connector(std::map<std::string, std::string> env = {}) {
  return McpServerConfig{"node",
                         {source_path("tests/connectors/fake-connectors/fake-connector.mjs")},
                         std::move(env),
                         true};
}

// A connector that never answers; see silent-connector.sh.
inline McpServerConfig silent_connector(const std::filesystem::path& pid_file, int stderr_lines) {
  return McpServerConfig{"sh",
                         {source_path("tests/connectors/fake-connectors/silent-connector.sh"),
                          pid_file.string(), std::to_string(stderr_lines)},
                         {},
                         true};
}

// The real npm connectors, run with node directly.
inline McpServerConfig filesystem_connector(const std::filesystem::path& root) {
  return McpServerConfig{
      "node",
      {source_path("ui/node_modules/@modelcontextprotocol/server-filesystem/dist/index.js"),
       root.string()},
      {},
      true};
}

inline McpServerConfig memory_connector(const std::filesystem::path& memory_file) {
  return McpServerConfig{
      "node",
      {source_path("ui/node_modules/@modelcontextprotocol/server-memory/dist/index.js")},
      {{"MEMORY_FILE_PATH", memory_file.string()}},
      true};
}

inline McpServerEntry entry_for(const std::string& id, const McpServerConfig& c) {
  return McpServerEntry{id, c.command, c.args, c.env, c.enabled, {}};
}

// The entry as the UI sends it.
inline Json entry_json(const std::string& id, const McpServerConfig& c) {
  return Json{
      {"id", id}, {"command", c.command}, {"args", c.args}, {"env", c.env}, {"enabled", c.enabled}};
}

// True once `pid` no longer exists, not even as a zombie of ours.
inline bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A process as the kernel knows it: its pid and when it started, so that a pid taken again by a
// later process, which a busy machine does within seconds, does not count as the same one.
struct ProcessIdentity {
  pid_t pid = 0;
  std::string start_time;  // field 22 of /proc/{pid}/stat; "" once the process is gone
};

inline std::string process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto paren = stat.rfind(')');  // the command name may hold spaces and parentheses
  if (paren == std::string::npos) return "";
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return "";
}

inline ProcessIdentity identify(pid_t pid) {
  return {pid, process_start_time(pid)};
}

// True once the process that had `id` no longer exists, even if its pid now names another.
inline bool process_gone(const ProcessIdentity& id) {
  if (process_gone(id.pid)) return true;
  auto now = process_start_time(id.pid);
  return now.empty() || now != id.start_time;
}

// Waits, within `bound_ms`, for a process that is not our child to end.
inline bool ends_within(pid_t pid, int bound_ms) {
  Fd watch = open_exit_watch(pid);
  if (!watch.valid()) return process_gone(pid);
  pollfd p{watch.get(), POLLIN, 0};
  return ::poll(&p, 1, bound_ms) == 1;
}

}  // namespace tolva::testing
