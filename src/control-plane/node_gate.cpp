/*
 * Decides whether a node may connect, from the query of its request. The remote address is held to
 * its rate limit first, then the three query values are read, and check_signed has the last word.
 * Each early exit returns an empty device with the answer to send.
 */
#include "control-plane/node_gate.hpp"

#include "control-plane/query_string.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_request.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

NodeAdmission admit_node(Service& service, const HttpRequest& request) {
  // The result has two layers: an error means the limit could not be looked up, a false value
  // means the address has used it up. Malformed requests count too, as this runs before the query
  // is read.
  auto allowed = service.request_limit.check(request.remote);
  if (!allowed) return {std::nullopt, storage_failure(allowed.error())};
  if (!*allowed) return {std::nullopt, error_response(429, "too many requests from this address")};
  auto id = query_value(request.query, "deviceId");
  auto ts = query_value(request.query, "ts");
  auto sig = query_value(request.query, "sig");
  // A ts that is present but does not parse ends up empty, so it gets the same 400 as a missing
  // one.
  auto timestamp = ts ? parse_decimal(*ts) : std::nullopt;
  if (!id || !timestamp || !sig)
    return {std::nullopt, error_response(400, "deviceId, ts and sig are needed")};
  auto checked = check_signed(service, {kNodePurpose, *id, *timestamp, *sig, {}});
  return {std::move(checked.device), std::move(checked.refusal)};
}

}  // namespace tolva::cp
