/*
 * Answers a device's signed question whether its account may use network models. The account is
 * taken from the device record that the signature check yields, so the query cannot name a
 * different one.
 */
#include "control-plane/eligibility.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_request.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

RouteResult eligibility_route(Service& service, const HttpRequest& request) {
  if (request.method != "GET") return error_response(405, "use GET");
  auto id = query_value(request.query, "deviceId");
  auto ts = query_value(request.query, "timestamp");
  auto sig = query_value(request.query, "signature");
  // An absent timestamp and an unparsable one both end as nullopt, so the test below refuses
  // either with 400 before the signature is checked.
  auto timestamp = ts ? parse_decimal(*ts) : std::nullopt;
  if (!id || !timestamp || !sig)
    return error_response(400, "deviceId, timestamp and signature are needed");
  auto checked = check_signed(service, {kEligibilityPurpose, *id, *timestamp, *sig, {}});
  if (!checked.device) return checked.refusal;
  auto devices = service.storage.account_devices(checked.device->account_id);
  if (!devices) return storage_failure(devices.error());
  return json_response(200, eligibility_answer(*devices, service.clock()));
}

}  // namespace tolva::cp
