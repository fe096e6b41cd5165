/*
 * Sends signed heartbeats and eligibility requests through the routes and checks the status each
 * gets: 401 for a timestamp outside the window or an eligibility signature that does not hold, 409
 * for a replay, 404 for an unknown device. The fixture registers one device, and its helpers sign
 * with whichever key a test passes. The last test checks which public keys registration takes.
 */
#include "control-plane/signed_request.hpp"

#include <gtest/gtest.h>

#include "control-plane/signed_text.hpp"
#include "service_fixture.hpp"

namespace tolva::cp {
namespace {

using testing::kStartMs;

class SignedRequests : public ::testing::Test {
 protected:
  testing::ServiceFixture f;
  testing::TestKey key{3};
  // Needs both `f` and `key`, so it must stay below them. The helpers read it at each call, and a
  // test may assign another device's id.
  std::string id = f.register_device(key);

  // Writes the signed text by hand instead of calling heartbeat_text. dump() sorts members by
  // name, which for these three is also the signed order; a "gpu" member would sort before
  // "memoryBytes", while the signed form puts it after. The contribution is outside the signature.
  std::string heartbeat_body(std::uint64_t ts, const testing::TestKey& signer) {
    nlohmann::json caps = {{"chip", "C"}, {"memoryBytes", 16}, {"modelsCached", {"m"}}};
    auto text = "tolva-heartbeat|" + id + "|" + std::to_string(ts) + "|" + caps.dump();
    return nlohmann::json{{"deviceId", id},
                          {"timestamp", ts},
                          {"capabilities", caps},
                          {"contribution", {{"shareCompute", true}, {"paused", false}}},
                          {"signature", signer.sign(text)}}
        .dump();
  }
  unsigned heartbeat(std::uint64_t ts, const testing::TestKey& signer) {
    return f.call("POST", "/v1/devices/heartbeat", heartbeat_body(ts, signer)).status;
  }
  unsigned eligibility(std::uint64_t ts, const std::string& signature) {
    return f
        .call("GET", "/v1/me/eligibility?deviceId=" + id + "&timestamp=" + std::to_string(ts) +
                         "&signature=" + signature)
        .status;
  }
};

TEST_F(SignedRequests, TheTimestampMustLieWithinFiveMinutesOfTheClock) {
  constexpr std::uint64_t kWindow = 5 * 60 * 1000;
  // Each case on a fresh device, so that no replay mark gets in the way.
  const std::pair<std::int64_t, unsigned> cases[] = {
      {0, 200},
      {-static_cast<std::int64_t>(kWindow), 200},
      {static_cast<std::int64_t>(kWindow), 200},
      {-static_cast<std::int64_t>(kWindow) - 1, 401},
      {static_cast<std::int64_t>(kWindow) + 1, 401},
      {-static_cast<std::int64_t>(kStartMs), 401},
  };
  for (const auto& [offset, status] : cases) {
    id = f.register_device(key);
    // The signed offset is converted to unsigned, and the wrapping sum is still right: the last
    // case gives timestamp 0. Both ends belong to the window, so 300000 ms away passes and 300001
    // does not.
    EXPECT_EQ(heartbeat(kStartMs + offset, key), status) << offset;
  }
}

TEST_F(SignedRequests, ATimestampNotNewerThanTheLastAcceptedIsAReplay) {
  // A refused timestamp leaves the mark alone: after kStartMs + 1 is accepted, kStartMs - 500 is
  // refused and kStartMs + 60000 still passes. That makes three of each for the counters below.
  const std::pair<std::uint64_t, unsigned> sequence[] = {
      {kStartMs, 200},     {kStartMs, 409},       {kStartMs - 1, 409},
      {kStartMs + 1, 200}, {kStartMs - 500, 409}, {kStartMs + 60000, 200},
  };
  for (const auto& [ts, status] : sequence) EXPECT_EQ(heartbeat(ts, key), status) << ts;
  EXPECT_EQ(f.metrics.heartbeats_accepted.load(), 3u);
  EXPECT_EQ(f.metrics.heartbeats_refused.load(), 3u);
}

TEST_F(SignedRequests, EachPurposeKeepsItsOwnMark) {
  auto ts = kStartMs;
  EXPECT_EQ(heartbeat(ts, key), 200u);
  EXPECT_EQ(eligibility(ts, key.sign(signed_text(kEligibilityPurpose, id, ts))), 200u);
  EXPECT_EQ(eligibility(ts, key.sign(signed_text(kEligibilityPurpose, id, ts))), 409u);
}

// A heartbeat under a key the service does not hold is answered 404: that is how a device whose
// key was made anew learns to register again. A forger's attempt moves nothing.
TEST_F(SignedRequests, AHeartbeatUnderAnotherKeyIsUnknownAndMovesNothing) {
  testing::TestKey other(9);
  // The forged timestamp is the later one on purpose: had it moved the mark to +1000, the true
  // heartbeat at +10 would be answered 409.
  EXPECT_EQ(heartbeat(kStartMs + 1000, other), 404u);
  EXPECT_EQ(heartbeat(kStartMs + 10, key), 200u);
  EXPECT_EQ(f.metrics.heartbeats_refused.load(), 1u);
}

TEST_F(SignedRequests, UnknownDevicesAndBadSignaturesAreRefused) {
  auto ts = kStartMs;
  auto good = key.sign(signed_text(kEligibilityPurpose, id, ts));
  testing::TestKey other(4);
  const std::pair<std::string, unsigned> cases[] = {
      {other.sign(signed_text(kEligibilityPurpose, id, ts)), 401},
      {key.sign(signed_text(kTemplatePurpose, id, ts)), 401},  // signed for another purpose
      {good.substr(1), 401},
      {"", 401},
  };
  for (const auto& [sig, status] : cases) EXPECT_EQ(eligibility(ts, sig), status) << sig;
  EXPECT_EQ(f.call("GET", "/v1/me/eligibility?deviceId=dev_nobody&timestamp=" + std::to_string(ts) +
                              "&signature=" + good)
                .status,
            404u);
  // Only the id is changed, so the signature no longer fits the text either; the unknown device
  // decides the answer.
  nlohmann::json body = nlohmann::json::parse(heartbeat_body(ts, key));
  body["deviceId"] = "dev_nobody";
  EXPECT_EQ(f.call("POST", "/v1/devices/heartbeat", body.dump()).status, 404u);
}

TEST_F(SignedRequests, RegistrationTakesOnlyA32ByteKeyInUnpaddedBase64url) {
  // 32 bytes are 256 bits and take 43 characters, which hold 258, so the last character has two
  // unused bits. 'B' stands for 1 and sets the lower of them.
  auto key_text = key.public_text();
  const std::pair<std::string, unsigned> cases[] = {
      {key_text, 200},
      {key_text.substr(0, 42), 400},  // 31 bytes and a bit
      {base64url_encode(std::string(31, 'k')), 400},
      {base64url_encode(std::string(33, 'k')), 400},
      {key_text + "=", 400},
      {key_text.substr(0, 42) + "B", 400},  // the last character's unused bits set
  };
  for (const auto& [text, status] : cases) {
    auto res = f.call("POST", "/v1/devices/register",
                      nlohmann::json{{"publicKey", text}, {"platform", "linux"}}.dump());
    EXPECT_EQ(res.status, status) << text;
  }
}

}  // namespace
}  // namespace tolva::cp
