// The control plane's routes on hostile input: whatever a client sends, each route answers with
// a status (no exception, no crash), and a body the service wrote is JSON.
#include <sodium.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control-plane/dispatcher.hpp"
#include "control-plane/metrics.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/rate_limiter.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/service.hpp"
#include "control-plane/sqlite_storage.hpp"

namespace {

using namespace tolva::cp;

struct Harness {
  std::filesystem::path dir;
  std::unique_ptr<Storage> storage;
  static constexpr std::uint64_t kNow = 1767000000000;
  Dispatcher dispatcher{[] { return kNow; }, DispatchSettings{}, nullptr};
  Metrics metrics;
  RateLimiter limit{[] { return std::uint64_t{0}; }, RateLimit{1e12, 1e12}};
  std::unique_ptr<Service> service;

  Harness() {
    if (sodium_init() < 0) std::abort();
    dir = std::filesystem::temp_directory_path() /
          ("tolva-cp-fuzz-" + std::to_string(static_cast<unsigned>(getpid())));
    auto opened = open_sqlite_storage(dir);
    if (!opened) std::abort();
    storage = std::move(opened).value();
    // An eligible account with a key, so that chat requests get past the key to their body.
    (void)storage->add_device({"dev_fuzz", std::string(32, 'k'), "linux", "node", "0.1.0", 0});
    (void)storage->store_heartbeat(
        {"dev_fuzz", kNow, R"({"memoryBytes":1,"modelsCached":["m"]})", "{}", true, false});
    (void)storage->add_key(sha256_hex("tcp_fuzz"), "dev_fuzz", 0);
    service = std::make_unique<Service>(
        Service{*storage, dispatcher, metrics, limit, limit, [] { return kNow; }});
  }
  ~Harness() {
    storage.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

const char* const kTargets[][2] = {
    {"POST", "/v1/devices/register"}, {"POST", "/v1/devices/heartbeat"},
    {"GET", "/v1/me/eligibility"},    {"POST", "/v1/orgs/join"},
    {"GET", "/v1/templates"},         {"POST", "/v1/templates"},
    {"POST", "/v1/chat/completions"}, {"GET", "/v1/devices/"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness h;
  if (size == 0) return 0;
  const auto& [method, path] = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  HttpRequest r;
  r.method = method;
  r.path = path;
  r.remote = "127.0.0.1";
  if (r.method == "GET") {
    if (r.path == "/v1/devices/")
      r.path += rest + "/policy";
    else
      r.query = rest;
  } else {
    r.body = rest;
  }
  // With no node connected, a chat request that passes its checks is answered 503 at once.
  r.authorization = "Bearer tcp_fuzz";
  auto answer = route_request(*h.service, r, nullptr);
  if (!answer || answer->status < 200 || answer->status > 599) std::abort();
  if (answer->content_type == "application/json" &&
      nlohmann::json::parse(answer->body, nullptr, false).is_discarded())
    std::abort();
  return 0;
}
