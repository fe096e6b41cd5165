/*
 * Runs small tables of device records against one fixed clock value, first through the per-device
 * check and then through the account-level answer. The second table gives the same list to the
 * answer and to the plain yes-or-no function, so the two cannot disagree on a case unnoticed.
 */
#include "control-plane/eligibility.hpp"

#include <gtest/gtest.h>

namespace tolva::cp {
namespace {

constexpr std::uint64_t kNow = 10'000'000;

// The age becomes an absolute time by subtraction from kNow, so it must not exceed kNow or the
// unsigned result wraps. With nullopt, last_seen_ms is left untouched, which is the never-seen
// case.
DeviceRecord dev(bool share, bool paused, std::optional<std::uint64_t> age_ms) {
  DeviceRecord d;
  d.id = "d";
  d.share_compute = share;
  d.paused = paused;
  if (age_ms) d.last_seen_ms = kNow - *age_ms;
  return d;
}

TEST(Eligibility, ADeviceCountsWhileItSharesAndCheckedInWithinThreeMinutes) {
  const struct {
    const char* name;
    DeviceRecord device;
    bool counts;
  } cases[] = {
      {"sharing, seen now", dev(true, false, 0), true},
      {"sharing, seen 3 minutes ago", dev(true, false, 180000), true},
      {"sharing, seen 3 minutes and 1 ms ago", dev(true, false, 180001), false},
      {"sharing, never seen", dev(true, false, std::nullopt), false},
      {"paused", dev(true, true, 0), false},
      {"not sharing", dev(false, false, 0), false},
  };
  // The window includes its end: 180000 ms still counts and 180001 does not.
  for (const auto& c : cases) EXPECT_EQ(device_contributes(c.device, kNow), c.counts) << c.name;
}

TEST(Eligibility, TheAnswerSaysWhyInPlainWords) {
  const struct {
    std::vector<DeviceRecord> devices;
    bool eligible;
    const char* reason;
  } cases[] = {
      {{dev(false, false, 0), dev(true, false, 10)},
       true,
       "A device on your account shares compute, so your account may use network models."},
      {{dev(true, false, 0), dev(true, false, 10)},
       true,
       "2 devices on your account share compute, so your account may use network models."},
      {{dev(false, false, 0)}, false, "No device on your account shares compute yet."},
      {{dev(true, true, 0)}, false, "Sharing is paused on every device of your account."},
      {{dev(true, false, 500000)},
       false,
       "No device on your account that shares compute has checked in for 3 minutes."},
  };
  for (const auto& c : cases) {
    auto answer = eligibility_answer(c.devices, kNow);
    EXPECT_EQ(answer["eligible"], c.eligible);
    EXPECT_EQ(answer["reason"], c.reason);
    EXPECT_EQ(account_eligible(c.devices, kNow), c.eligible);
    // Asserted because the loop below indexes the answer by input position: devices come back in
    // the order given, including those that do not count.
    ASSERT_EQ(answer["devices"].size(), c.devices.size());
    for (std::size_t i = 0; i < c.devices.size(); ++i)
      EXPECT_EQ(answer["devices"][i]["shareCompute"], c.devices[i].share_compute);
  }
}

}  // namespace
}  // namespace tolva::cp
