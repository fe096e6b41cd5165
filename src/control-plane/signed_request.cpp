/*
 * Decides whether a signed request may go on, and turns a failure into both the HTTP answer and a
 * reason the caller can branch on. The first failing check ends the run, and the cheap tests of
 * the fields come before the storage is asked. The device record read for the signature check is
 * the one handed back on success, so a caller need not look it up again.
 */
#include "control-plane/signed_request.hpp"

#include "control-plane/limits.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

HttpResponse replay_refusal() {
  return error_response(409, "replayed request: the timestamp is not newer than the last one");
}

SignedCheck check_signed(Service& service, const SignedFields& f,
                         const std::optional<std::string>& text, bool mark) {
  using Why = SignedCheck::Why;
  auto refuse = [](Why why, unsigned status, const std::string& message) {
    return SignedCheck{std::nullopt, error_response(status, message), why};
  };
  auto failed = [](const std::string& error) {
    return SignedCheck{std::nullopt, storage_failure(error), Why::storage};
  };
  if (f.device_id.empty() || f.device_id.size() > kMaxIdBytes)
    return refuse(Why::bad_request, 400, "deviceId is missing or too long");
  auto device = service.storage.device(f.device_id);
  if (!device) return failed(device.error());
  if (!*device) return refuse(Why::unknown_device, 404, "unknown device");
  auto now = service.clock();
  // Both values are unsigned, so the smaller is taken from the larger: with now 1000 and a
  // timestamp of 4000 the skew is 3000, where a plain difference would wrap to a huge number.
  auto skew = now > f.timestamp ? now - f.timestamp : f.timestamp - now;
  if (skew > kSignedWindowMs)
    return refuse(Why::stale, 401, "timestamp is more than 5 minutes from the service's clock");
  auto signed_bytes = text ? *text : signed_text(f.purpose, f.device_id, f.timestamp, f.extra);
  if (!signature_valid((*device)->public_key, signed_bytes, f.signature))
    return refuse(Why::bad_signature, 401, "bad signature");
  // Counted and marked only after the signature holds, so a forger can neither use up a
  // device's requests nor move its mark.
  if (service.device_limit) {
    auto allowed = service.device_limit->check(f.device_id);
    if (!allowed) return failed(allowed.error());
    if (!*allowed)
      return refuse(Why::limited, 429, "too many requests from this device; try again shortly");
  }
  if (mark) {
    // The storage compares and moves the mark in one step, so of two identical requests that both
    // get this far only one is found fresh.
    auto fresh = service.storage.accept_signed(f.device_id, f.purpose, f.timestamp);
    if (!fresh) return failed(fresh.error());
    if (!*fresh) return SignedCheck{std::nullopt, replay_refusal(), Why::replay};
  }
  return SignedCheck{std::move(**device), {}, Why::none};
}

std::optional<std::uint64_t> json_timestamp(const nlohmann::json& value) {
  // A parsed negative or fractional number is neither unsigned nor a string, so it ends as no
  // timestamp.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_string()) return parse_decimal(value.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace tolva::cp
