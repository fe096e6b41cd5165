#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download_host.hpp"
#include "lib/app/command_list.hpp"
#include "lib/base/app.hpp"
#include "lib/base/command_table.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva::testing {

using ::DownloadHost;

// Events kept in order, with a way to wait until one of interest has arrived.
class WaitingEvents : public EventSink {
 public:
  void emit(std::string_view event, const OrderedJson& payload) override;
  std::vector<OrderedJson> statuses() const;
  void clear();
  // Waits until some "engine-status" payload satisfies `match`; false after `limit`, which only
  // guards a broken build against hanging.
  bool wait_for_status(const std::function<bool(const OrderedJson&)>& match,
                       std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<OrderedJson> statuses_;
};

// A data directory, a download host over a files directory, and an app whose engine
// configuration points at that host, listens on a free port and polls every few milliseconds.
struct EngineHarness {
  static const std::filesystem::path& created(const std::filesystem::path& p) {
    std::filesystem::create_directories(p);
    return p;
  }

  EngineHarness();
  ~EngineHarness();

  // Packs the stand-in llama-server into "files/{name}" as the release archive would hold it
  // (one top-level directory unless `top_dir` is false) and pins its digest.
  std::filesystem::path publish_engine_archive(const std::string& name = "engine.tar.gz",
                                               bool top_dir = true);
  // Puts `content` in "files/{name}" and points the model catalogue's only tier at `mode`.
  void publish_model(const std::string& content, const std::string& mode = "files");

  std::filesystem::path models_dir() const { return state.data_dir / "models"; }
  std::filesystem::path model_path() const;
  // Runs one command and waits for its answer.
  Result<OrderedJson> call(std::string_view name);

  MemoryCredentials credentials;
  TempDir dir;
  std::filesystem::path files = dir.path() / "files";
  DownloadHost host{created(files)};
  WaitingEvents events;
  Runtime runtime{1, 4};
  AppState state{dir.path() / "data", credentials};
  App app{state, events, runtime};
  CommandTable commands = build_command_table();
};

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The stand-in server's directory in the source tree.
std::filesystem::path stand_in_server_dir();
// A loopback port nothing listens on right now.
int free_port();
// Runs a program to completion with a fixed argument list; true when it exits with 0.
bool run_program(const std::string& program, const std::vector<std::string>& args);
// Lower-case hex SHA-256 of a file.
std::string file_sha256(const std::filesystem::path& file);

// The whole file, or "" when it cannot be read.
std::string read_all(const std::filesystem::path& file);
// True while a process with this id exists (a zombie counts).
bool process_exists(pid_t pid);

}  // namespace tolva::testing
