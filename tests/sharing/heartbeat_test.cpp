#include "lib/sharing/heartbeat.hpp"

#include <gtest/gtest.h>

#include "lib/base/atomic_file.hpp"
#include "lib/engine/model_catalog.hpp"
#include "lib/platform/host_probe.hpp"
#include "lib/platform/http_client.hpp"
#include "lib/sharing/capabilities.hpp"
#include "lib/sharing/contribution_settings.hpp"
#include "lib/sharing/device_identity.hpp"
#include "support/control_plane_stand_in.hpp"
#include "support/memory_credentials.hpp"
#include "support/test_app.hpp"

namespace tolva {
namespace {

using namespace std::chrono_literals;
using testing::ControlPlaneStandIn;

constexpr std::uint64_t kNow = 1765800000123;

// The power and idle tests depend on the machine running the tests, so they are switched off;
// the budgets decide whether sharing is blocked.
ContributionSettings open_settings(std::uint64_t bandwidth = 1ull << 40) {
  ContributionSettings s;
  s.only_while_plugged_in = false;
  s.only_while_idle = false;
  s.max_monthly_bandwidth_bytes = bandwidth;
  s.max_storage_bytes = 1ull << 40;
  s.paused = true;
  return s;
}

class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ControlPlaneStandIn::start();
    ASSERT_TRUE(started) << "could not start the control-plane stand-in";
    cp.emplace(std::move(*started));
    ASSERT_TRUE(save_settings(t.state, open_settings()).ok());
    std::filesystem::create_directories(t.file("models"));
    ASSERT_TRUE(write_file_atomic(t.file("models") / MODEL_TIERS[0].file_name, "gguf").ok());
  }

  std::chrono::milliseconds step() { return heartbeat_step(t.state, cp->url()); }
  std::optional<std::string> stored_id() { return read_file(t.file("device.id")); }
  std::vector<std::string> request_paths() {
    std::vector<std::string> paths;
    Json state = cp->state();
    for (const auto& r : state["requests"]) paths.push_back(r["path"]);
    return paths;
  }

  testing::MemoryCredentials store;
  testing::TestApp t{store, [] { return kNow; }};
  std::optional<ControlPlaneStandIn> cp;
};

TEST_F(HeartbeatTest, FreshDeviceRegistersAndSendsAVerifiedBeatInOneIteration) {
  EXPECT_EQ(step(), 60s);

  Json state = cp->state();
  ASSERT_EQ(state["devices"].size(), 1u);
  std::string id = state["devices"].begin().key();
  EXPECT_EQ(stored_id(), id);  // exactly as assigned, no line end

  const Json& registration = state["requests"][0];
  EXPECT_EQ(registration["path"], "/v1/devices/register");
  EXPECT_EQ(registration["contentType"], "application/json");
  EXPECT_EQ(registration["body"], Json({{"publicKey", public_key_text(signing_key(t.state))},
                                        {"platform", "linux"},
                                        {"role", "node"},
                                        {"appVersion", "0.1.0"}}));

  ASSERT_EQ(state["heartbeats"].size(), 1u);
  const Json& beat = state["heartbeats"][0];
  EXPECT_TRUE(beat["verified"]);
  EXPECT_EQ(state["requests"][1]["path"], "/v1/devices/heartbeat");
  EXPECT_EQ(state["requests"][1]["contentType"], "application/json");
  const Json& body = beat["body"];
  EXPECT_EQ(body["deviceId"], id);
  EXPECT_EQ(body["timestamp"], kNow);
  EXPECT_EQ(body["capabilities"], Json({{"chip", chip_name()},
                                        {"memoryBytes", total_memory()},
                                        {"modelsCached", {MODEL_TIERS[0].model_id}}}));
  EXPECT_EQ(body["contribution"], Json(to_json(open_settings())));
  EXPECT_EQ(body["signature"].get<std::string>().size(), 86u);
}

TEST_F(HeartbeatTest, BlockedSharingSendsNoModelsButTheSettings) {
  ASSERT_TRUE(save_settings(t.state, open_settings(0)).ok());
  EXPECT_EQ(step(), 60s);
  Json beat = cp->state()["heartbeats"][0];
  EXPECT_TRUE(beat["verified"]);
  EXPECT_EQ(beat["body"]["capabilities"]["modelsCached"], Json::array());
  EXPECT_EQ(beat["body"]["contribution"], Json(to_json(open_settings(0))));
}

TEST_F(HeartbeatTest, UnknownDeviceRegistersAgainAtOnce) {
  ASSERT_EQ(step(), 60s);
  std::string first_id = *stored_id();
  cp->control({{"forget", first_id}});

  EXPECT_EQ(step(), 0ms);
  EXPECT_FALSE(std::filesystem::exists(t.file("device.id")));

  EXPECT_EQ(step(), 60s);
  ASSERT_TRUE(stored_id());
  EXPECT_NE(*stored_id(), first_id);
  EXPECT_EQ(request_paths(),
            (std::vector<std::string>{"/v1/devices/register", "/v1/devices/heartbeat",
                                      "/v1/devices/heartbeat", "/v1/devices/register",
                                      "/v1/devices/heartbeat"}));
  EXPECT_TRUE(cp->state()["heartbeats"].back()["verified"]);
}

TEST_F(HeartbeatTest, AControlPlaneThatKeepsAnswering404IsAskedLessAndLessOften) {
  HeartbeatMemory memory;
  ASSERT_EQ(heartbeat_step(t.state, cp->url(), memory), 60s);
  cp->control({{"heartbeatStatus", 404}});
  std::vector<std::chrono::milliseconds> pauses;
  for (int i = 0; i < 8; ++i) pauses.push_back(heartbeat_step(t.state, cp->url(), memory));
  EXPECT_EQ(pauses,
            (std::vector<std::chrono::milliseconds>{0ms, 60s, 120s, 240s, 480s, 960s, 960s, 960s}));
  // Every step registered once and beat once: nothing more was asked of the control plane.
  EXPECT_EQ(request_paths().size(), 2u + 8u + 7u);

  // Once a beat is answered, a later 404 is again followed by a new registration at once.
  cp->control({{"heartbeatStatus", nullptr}});
  EXPECT_EQ(heartbeat_step(t.state, cp->url(), memory), 60s);
  cp->control({{"heartbeatStatus", 404}});
  EXPECT_EQ(heartbeat_step(t.state, cp->url(), memory), 0ms);
}

TEST_F(HeartbeatTest, OtherFailureStatusesKeepTheDevice) {
  ASSERT_EQ(step(), 60s);
  for (int status : {500, 401, 403}) {
    cp->control({{"heartbeatStatus", status}});
    EXPECT_EQ(step(), 60s) << status;
    EXPECT_TRUE(stored_id()) << status;
  }
}

TEST_F(HeartbeatTest, RegistrationStatusIsIgnored) {
  cp->control({{"registerStatus", 500},
               {"registerBody", {{"deviceId", "dev-from-500"}}},
               {"heartbeatStatus", 200}});
  EXPECT_EQ(step(), 60s);
  EXPECT_EQ(stored_id(), "dev-from-500");
  EXPECT_EQ(cp->state()["heartbeats"][0]["body"]["deviceId"], "dev-from-500");
}

TEST_F(HeartbeatTest, UnusableRegistrationAnswersWaitAMinute) {
  const Json answers[] = {
      Json::object(), {{"deviceId", ""}}, {{"deviceId", 7}}, Json::array({"dev-1"}), "not json {"};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.dump());
    cp->control({{"reset", true}, {"registerBody", answer}});
    EXPECT_EQ(step(), 60s);
    EXPECT_FALSE(std::filesystem::exists(t.file("device.id")));
    EXPECT_EQ(request_paths(), std::vector<std::string>{"/v1/devices/register"});
  }
}

TEST_F(HeartbeatTest, StoredIdIsTrimmed) {
  ASSERT_EQ(step(), 60s);
  std::string id = *stored_id();
  ASSERT_TRUE(write_file_atomic(t.file("device.id"), "  " + id + "\n").ok());
  EXPECT_EQ(step(), 60s);
  Json beat = cp->state()["heartbeats"].back();
  EXPECT_EQ(beat["body"]["deviceId"], id);
  EXPECT_TRUE(beat["verified"]);
}

TEST_F(HeartbeatTest, UnreachableControlPlaneWaitsAMinute) {
  // Port 1 on loopback: nothing listens, the connection is refused at once.
  EXPECT_EQ(heartbeat_step(t.state, "http://127.0.0.1:1"), 60s);
  EXPECT_FALSE(std::filesystem::exists(t.file("device.id")));

  ASSERT_EQ(step(), 60s);
  EXPECT_EQ(heartbeat_step(t.state, "http://127.0.0.1:1"), 60s);
  EXPECT_TRUE(stored_id());
}

// A keyring that cannot give the key (one whose unlock prompt nobody answers, say) must not
// get the device registered under a key that is never kept, and the window must learn why.
TEST_F(HeartbeatTest, KeyringWithoutAnAnswerSendsNothingAndTriesAgainLater) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kKeyringNoAnswer), std::string(kKeyringNoAnswer)},
      {"locked", "The keyring could not give the device key (locked); Tolva will try again later."},
  };
  for (const auto& [store_error, shown] : cases) {
    SCOPED_TRACE(store_error);
    store.fail_with = store_error;
    EXPECT_EQ(step(), 60s);
    EXPECT_TRUE(request_paths().empty());
    EXPECT_FALSE(stored_id());
    EXPECT_EQ(
        Json::parse(compact_text(*t.call("get_device_info"))),
        Json({{"deviceId", "unregistered"}, {"registered", false}, {"keyringProblem", shown}}));
  }

  // Once the keyring answers, the same loop registers and the problem is gone.
  store.fail_with.reset();
  EXPECT_EQ(step(), 60s);
  EXPECT_EQ(request_paths(),
            (std::vector<std::string>{"/v1/devices/register", "/v1/devices/heartbeat"}));
  EXPECT_EQ(Json::parse(compact_text(*t.call("get_device_info"))),
            Json({{"deviceId", *stored_id()}, {"registered", true}}));
}

TEST_F(HeartbeatTest, BaseAddressIsUsedAsGiven) {
  EXPECT_EQ(heartbeat_step(t.state, cp->url() + "/"), 60s);
  EXPECT_EQ(request_paths(), std::vector<std::string>{"//v1/devices/register"});
}

TEST_F(HeartbeatTest, StandInRejectsATamperedBeat) {
  ASSERT_EQ(step(), 60s);
  Json beat = cp->state()["heartbeats"][0]["body"];
  beat["timestamp"] = kNow + 1;
  auto answer = http_post_json(cp->url() + "/v1/devices/heartbeat", beat.dump());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status(), 401);
  EXPECT_FALSE(cp->state()["heartbeats"][1]["verified"]);
}

TEST(Capabilities, CompactTextIsByteExact) {
  Capabilities c;
  c.chip = "C";
  c.memory_bytes = 17179869184ull;
  c.models_cached = {"qwen3-8b-q4"};
  EXPECT_EQ(capabilities_text(c),
            R"({"chip":"C","memoryBytes":17179869184,"modelsCached":["qwen3-8b-q4"]})");

  c.chip = "Ché \"M\\1\"\n\x01";
  c.gpu = "G";
  c.region = "eu";
  c.models_cached = {};
  EXPECT_EQ(capabilities_text(c),
            "{\"chip\":\"Ché \\\"M\\\\1\\\"\\n\\u0001\",\"memoryBytes\":17179869184,\"gpu\":\"G\","
            "\"modelsCached\":[],\"region\":\"eu\"}");

  EXPECT_EQ(heartbeat_signed_text("dev-1", 42, "{}"), "tolva-heartbeat|dev-1|42|{}");
}

// The stand-in rebuilds the signed text with JavaScript's JSON writer; both sides must agree on
// every escape, or real devices with unusual chip names could never be verified.
TEST_F(HeartbeatTest, StandInAgreesOnEscaping) {
  ASSERT_EQ(step(), 60s);
  std::string id = *stored_id();
  Capabilities c;
  c.chip = "Ché \"M\\1\"\n\x01\x1f\t/\u2028";
  c.memory_bytes = 8;
  c.gpu = "g";
  c.region = "r";
  DeviceKey key = signing_key(t.state);
  OrderedJson body = OrderedJson::object();
  body["deviceId"] = id;
  body["timestamp"] = kNow;
  body["capabilities"] = to_json(c);
  body["contribution"] = to_json(open_settings());
  body["signature"] = sign_text(key, heartbeat_signed_text(id, kNow, capabilities_text(c)));
  auto answer = http_post_json(cp->url() + "/v1/devices/heartbeat", compact_text(body));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status(), 200);
}

}  // namespace
}  // namespace tolva
