#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control-plane/storage.hpp"

namespace tolva::cp {

// A device counts for its account while it shares (`shareCompute` on, not paused) and its last
// heartbeat is at most 3 minutes old.
bool device_contributes(const DeviceRecord& device, std::uint64_t now_ms);
bool account_eligible(const std::vector<DeviceRecord>& devices, std::uint64_t now_ms);

// {eligible, reason, devices: [{deviceId, platform, shareCompute, paused, lastSeenMs}]}
nlohmann::ordered_json eligibility_answer(const std::vector<DeviceRecord>& devices,
                                          std::uint64_t now_ms);

}  // namespace tolva::cp
