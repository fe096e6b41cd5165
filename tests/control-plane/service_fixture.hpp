/*
 * Runs the control plane inside the test process: ServiceFixture wires SQLite storage, a
 * dispatcher, metrics and limiters into a Service, and call() hands it requests through
 * route_request with no socket between. One clock reads the member `now`, so a test moves time for
 * the service, the dispatcher and the limiters by assigning to it. TestKey supplies the
 * signatures, and register_device the ids, that signed requests need.
 */
#pragma once

// A service with real storage in a temporary directory, a clock the test moves, and keys that
// sign as devices do.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "control-plane/base64url.hpp"
#include "control-plane/dispatcher.hpp"
#include "control-plane/metrics.hpp"
#include "control-plane/rate_limiter.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/service.hpp"
#include "control-plane/sqlite_storage.hpp"

namespace tolva::cp::testing {

// An Ed25519 key pair from a seed, so a test's signatures are the same on every run.
struct TestKey {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];

  explicit TestKey(unsigned char seed_byte) {
    // sodium_init returns 1 when the library is already running, so many keys may be built in one
    // process; only a negative result is a failure.
    if (sodium_init() < 0) ADD_FAILURE() << "libsodium did not start";
    unsigned char seed[crypto_sign_SEEDBYTES];
    for (auto& b : seed) b = seed_byte;
    crypto_sign_seed_keypair(public_key, secret_key, seed);
  }
  std::string raw_public() const {
    return std::string(reinterpret_cast<const char*>(public_key), sizeof public_key);
  }
  std::string public_text() const { return base64url_encode(raw_public()); }
  std::string sign(const std::string& text) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                         text.size(), secret_key);
    return base64url_encode(std::string(reinterpret_cast<const char*>(sig), sizeof sig));
  }
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tolva-cp-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, and an exception leaving
    // a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline constexpr std::uint64_t kStartMs = 1'767'000'000'000;

// Members are built in the order they stand and destroyed in reverse: the directory exists before
// the storage opens in it and goes after the storage is destroyed. The lambdas hold `this`, so a
// fixture must stay where it was built.
struct ServiceFixture {
  TempDir dir;
  std::uint64_t now = kStartMs;
  std::unique_ptr<Storage> storage = [this] {
    auto opened = open_sqlite_storage(dir.path());
    if (!opened) ADD_FAILURE() << opened.error();
    return std::move(opened).value();
  }();
  Clock clock = [this] { return now; };
  std::vector<JobRecord> finished;
  Dispatcher dispatcher{clock, DispatchSettings{},
                        [this](const JobRecord& r) { finished.push_back(r); }};
  Metrics metrics;
  RateLimiter register_limit{clock, RateLimit{1000, 1000}};
  RateLimiter request_limit{clock, RateLimit{100000, 100000}};
  Service service{*storage, dispatcher, metrics, register_limit, request_limit, clock};

  HttpResponse call(const std::string& method, const std::string& target,
                    const std::string& body = "", const std::string& authorization = "") {
    HttpRequest r;
    r.method = method;
    // "/v1/x?a=1" gives the path "/v1/x" and the query "a=1". Without a '?' find returns npos, and
    // substr(0, npos) is the whole target.
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.body = body;
    r.authorization = authorization;
    r.remote = "127.0.0.1";
    // An empty answer means that the reply comes later. This helper cannot wait for one, so it
    // records a failure and returns a default response.
    auto answer = route_request(service, r, nullptr);
    if (!answer) {
      ADD_FAILURE() << target << " answered later";
      return {};
    }
    return *answer;
  }

  // Registers `key` as a device through the route; its id.
  std::string register_device(const TestKey& key) {
    auto res = call("POST", "/v1/devices/register",
                    nlohmann::json{{"publicKey", key.public_text()},
                                   {"platform", "linux"},
                                   {"role", "node"},
                                   {"appVersion", "0.1.0"}}
                        .dump());
    EXPECT_EQ(res.status, 200u) << res.body;
    return nlohmann::json::parse(res.body).value("deviceId", "");
  }
};

}  // namespace tolva::cp::testing
