#include "engine_harness.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <variant>

#include "lib/base/atomic_file.hpp"
#include "lib/platform/process.hpp"

namespace tolva::testing {

void WaitingEvents::emit(std::string_view event, const OrderedJson& payload) {
  if (event != "engine-status") return;
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(payload);
  }
  changed_.notify_all();
}

void WaitingEvents::clear() {
  std::lock_guard lock(mutex_);
  statuses_.clear();
}

std::vector<OrderedJson> WaitingEvents::statuses() const {
  std::lock_guard lock(mutex_);
  return statuses_;
}

bool WaitingEvents::wait_for_status(const std::function<bool(const OrderedJson&)>& match,
                                    std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const auto& s : statuses_) {
      if (match(s)) return true;
    }
    return false;
  });
}

std::filesystem::path stand_in_server_dir() {
  return std::filesystem::path(TOLVA_SOURCE_DIR) / "tests" / "stand-ins" / "llama-server";
}

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool run_program(const std::string& program, const std::vector<std::string>& args) {
  SpawnSpec spec;
  spec.program = program;
  spec.args = args;
  auto spawned = spawn(spec);
  auto* child = std::get_if<ChildProcess>(&spawned);
  if (!child) return false;
  auto status = child->wait();
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string read_all(const std::filesystem::path& file) {
  return read_file(file).value_or("");
}

std::string file_sha256(const std::filesystem::path& file) {
  std::string bytes = read_all(file);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

EngineHarness::EngineHarness() {
  std::filesystem::create_directories(state.data_dir);
  EngineConfig& c = state.engine_config;
  c.engine_archive_url = host.base_url() + "/files/engine.tar.gz";
  c.engine_archive_sha256.clear();
  // Nothing from the developer's own environment or machine may stand in for the install.
  c.server_env_var = "TOLVA_TEST_SERVER_" + std::to_string(::getpid());
  c.system_servers.clear();
  c.tiers = {ModelTier{"tiny-q4", host.base_url() + "/files/tiny.gguf", "tiny.gguf", 0}};
  c.total_memory = [] { return std::uint64_t{8} << 30; };
  c.port = free_port();
  c.health_interval = std::chrono::milliseconds(10);
  c.health_attempts = 3000;
  c.download_retry_pause = std::chrono::milliseconds(0);
}

EngineHarness::~EngineHarness() {
  // No server may outlive its test.
  std::lock_guard lock(state.engine_child_mutex);
  state.engine_child.reset();
}

std::filesystem::path EngineHarness::publish_engine_archive(const std::string& name, bool top_dir) {
  auto staging = dir.path() / "staging";
  auto top = top_dir ? staging / "llama-b0-bin" : staging;
  std::filesystem::create_directories(top);
  for (const char* f : {"llama-server", "server.mjs"}) {
    std::filesystem::copy_file(stand_in_server_dir() / f, top / f,
                               std::filesystem::copy_options::overwrite_existing);
  }
  auto archive = files / name;
  std::vector<std::string> args = {"-czf", archive.native(), "-C", staging.native()};
  if (top_dir) {
    args.push_back("llama-b0-bin");
  } else {
    args.insert(args.end(), {"llama-server", "server.mjs"});
  }
  if (!run_program("tar", args)) ADD_FAILURE() << "could not pack the engine archive";
  state.engine_config.engine_archive_url = host.base_url() + "/files/" + name;
  state.engine_config.engine_archive_sha256 = file_sha256(archive);
  return archive;
}

void EngineHarness::publish_model(const std::string& content, const std::string& mode) {
  std::ofstream(files / "tiny.gguf", std::ios::binary) << content;
  state.engine_config.tiers[0].download_url = host.base_url() + "/" + mode + "/tiny.gguf";
}

std::filesystem::path EngineHarness::model_path() const {
  return models_dir() / state.engine_config.tiers[0].file_name;
}

Result<OrderedJson> EngineHarness::call(std::string_view name) {
  auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
  auto answer = promise->get_future();
  if (!commands.dispatch(app, name, Json::object(),
                         [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); })) {
    return fail("unknown command " + std::string(name));
  }
  return answer.get();
}

}  // namespace tolva::testing
