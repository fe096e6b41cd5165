#pragma once

// The checks every signed request passes: a known device, a timestamp within 5 minutes of the
// service's clock, a valid signature over the rebuilt text, and a timestamp newer than the last
// accepted one of the same purpose (an older or equal one is a replay).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control-plane/http_types.hpp"
#include "control-plane/service.hpp"

namespace tolva::cp {

struct SignedFields {
  std::string purpose;
  std::string device_id;
  std::uint64_t timestamp = 0;
  std::string signature;
  std::vector<std::string> extra;  // after the timestamp in the signed text
};

// The device on success; otherwise the answer to send: 404 unknown device, 401 stale timestamp
// or bad signature, 429 too many requests from the device, 409 replay, 503 or 500 storage
// failure.
struct SignedCheck {
  enum class Why {
    none,
    bad_request,
    unknown_device,
    stale,
    bad_signature,
    limited,
    replay,
    storage
  };
  std::optional<DeviceRecord> device;
  HttpResponse refusal;
  Why why = Why::none;
};

// `text` when given is the signed text to check (the heartbeat builds its own). Without `mark`
// the request is not marked and cannot be found a replay here: the caller marks it itself, in
// one step with what it stores (the heartbeat's `accept_heartbeat`).
SignedCheck check_signed(Service& service, const SignedFields& fields,
                         const std::optional<std::string>& text = std::nullopt, bool mark = true);

// The refusal of a replayed request.
HttpResponse replay_refusal();

// A timestamp as a JSON whole number or a text of digits.
std::optional<std::uint64_t> json_timestamp(const nlohmann::json& value);

}  // namespace tolva::cp
