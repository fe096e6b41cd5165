#pragma once

// The texts that devices sign, rebuilt here from what they send. A device signs exact bytes, so
// every text is produced byte for byte as the device produced it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/base/result.hpp"

namespace tolva::cp {

// What a device offers, in the heartbeat's `capabilities`.
struct Capabilities {
  std::optional<std::string> chip;
  std::uint64_t memory_bytes = 0;
  std::optional<std::string> gpu;
  std::vector<std::string> models_cached;
  std::optional<std::string> region;
};

// Reads `capabilities` strictly: wrong types and oversized texts or lists are refused, unknown
// members are dropped (they are not part of the signed text).
Result<Capabilities> read_capabilities(const nlohmann::json& value);

// Compact JSON, members in the fixed order chip, memoryBytes, gpu, modelsCached, region, absent
// optional members left out, strings with the minimal escaping of RFC 8259.
std::string capabilities_text(const Capabilities& capabilities);

// "tolva-heartbeat|{deviceId}|{timestamp}|{capabilities}".
std::string heartbeat_text(const std::string& device_id, std::uint64_t timestamp,
                           const Capabilities& capabilities);

// The purposes whose signed text is "{purpose}|{deviceId}|{timestamp}" plus, for the join, the
// join code.
inline constexpr const char* kEligibilityPurpose = "tolva-eligibility";
inline constexpr const char* kOrgJoinPurpose = "tolva-org-join";
inline constexpr const char* kTemplatePurpose = "tolva-template";
inline constexpr const char* kNodePurpose = "tolva-node-ws";
inline constexpr const char* kHeartbeatPurpose = "tolva-heartbeat";

std::string signed_text(const std::string& purpose, const std::string& device_id,
                        std::uint64_t timestamp, const std::vector<std::string>& extra = {});

// True when `signature` (unpadded base64url of 64 bytes) is the Ed25519 signature (RFC 8032) of
// `text` under `public_key` (the 32 raw bytes).
bool signature_valid(const std::string& public_key, const std::string& text,
                     const std::string& signature);

}  // namespace tolva::cp
