/*
 * Decides from a list of device records and a given time whether an account may use network
 * models, and builds the JSON answer that explains it. The short answer and the detailed one rest
 * on the same per-device test, so they agree for the same input. No clock or storage is read here;
 * the caller supplies both.
 */
#include "control-plane/eligibility.hpp"

#include <algorithm>

#include "control-plane/limits.hpp"

namespace tolva::cp {

namespace {
constexpr std::size_t kMaxDevicesListed = 100;

// A device never seen is not fresh. The first comparison also keeps the unsigned subtraction from
// wrapping when the record is ahead of `now_ms`. A heartbeat 180000 ms old still counts, one
// 180001 ms old does not.
bool fresh(const DeviceRecord& d, std::uint64_t now_ms) {
  return d.last_seen_ms &&
         (*d.last_seen_ms >= now_ms || now_ms - *d.last_seen_ms <= kEligibleWithinMs);
}
}  // namespace

bool device_contributes(const DeviceRecord& d, std::uint64_t now_ms) {
  return d.share_compute && !d.paused && fresh(d, now_ms);
}

bool account_eligible(const std::vector<DeviceRecord>& devices, std::uint64_t now_ms) {
  return std::any_of(devices.begin(), devices.end(),
                     [&](const DeviceRecord& d) { return device_contributes(d, now_ms); });
}

nlohmann::ordered_json eligibility_answer(const std::vector<DeviceRecord>& devices,
                                          std::uint64_t now_ms) {
  auto count = [&](auto pred) {
    return static_cast<std::size_t>(std::count_if(devices.begin(), devices.end(), pred));
  };
  std::size_t contributing =
      count([&](const DeviceRecord& d) { return device_contributes(d, now_ms); });
  std::size_t sharing = count([](const DeviceRecord& d) { return d.share_compute; });
  std::size_t active = count([](const DeviceRecord& d) { return d.share_compute && !d.paused; });

  // Each branch relies on the earlier ones having failed. Two sharing devices, one paused and one
  // silent for four minutes, give contributing 0, sharing 2 and active 1, so the last text is
  // chosen.
  std::string reason;
  if (contributing == 1)
    reason = "A device on your account shares compute, so your account may use network models.";
  else if (contributing > 1)
    reason = std::to_string(contributing) +
             " devices on your account share compute, so your account may use network models.";
  else if (sharing == 0)
    reason = "No device on your account shares compute yet.";
  else if (active == 0)
    reason = "Sharing is paused on every device of your account.";
  else
    reason = "No device on your account that shares compute has checked in for 3 minutes.";

  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Only this list is cut short; the counts and the reason cover every device passed in.
  for (std::size_t i = 0; i < devices.size() && i < kMaxDevicesListed; ++i) {
    const auto& d = devices[i];
    nlohmann::ordered_json entry;
    entry["deviceId"] = d.id;
    entry["platform"] = d.platform;
    entry["shareCompute"] = d.share_compute;
    entry["paused"] = d.paused;
    if (d.last_seen_ms)
      entry["lastSeenMs"] = *d.last_seen_ms;
    else
      entry["lastSeenMs"] = nullptr;
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["eligible"] = contributing > 0;
  out["reason"] = reason;
  out["devices"] = std::move(list);
  return out;
}

}  // namespace tolva::cp
