/*
 * Lets a device join an organisation with a join code. The JSON body is checked for shape, then
 * the signature is checked, and only then is the code looked up and the device's organisation set.
 * So only a device that passed check_signed learns whether a code exists.
 */
#include "control-plane/limits.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_request.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

RouteResult org_route(Service& service, const HttpRequest& request) {
  if (request.method != "POST") return error_response(405, "use POST");
  HttpResponse refusal;
  auto body = json_body(request, refusal);
  if (!body) return refusal;
  auto id = body->find("deviceId");
  auto code = body->find("joinCode");
  auto ts = body->find("timestamp");
  auto sig = body->find("signature");
  std::optional<std::uint64_t> timestamp;
  // The end iterator must not be dereferenced, hence the test; a missing or unreadable timestamp
  // leaves the optional empty and is refused below.
  if (ts != body->end()) timestamp = json_timestamp(*ts);
  // The end tests stand before is_string for the same reason. On JSON that is not an object, find
  // gives end(), so such a body would also be answered with 400.
  if (id == body->end() || !id->is_string() || code == body->end() || !code->is_string() ||
      !timestamp || sig == body->end() || !sig->is_string())
    return error_response(400, "deviceId, joinCode, timestamp and signature are needed");
  const auto& join_code = code->get_ref<const std::string&>();
  if (join_code.empty() || join_code.size() > kMaxShortTextBytes)
    return error_response(400, "the join code is empty or too long");
  // The join code is passed as the extra signed field, which admit_node leaves empty.
  auto checked = check_signed(
      service,
      {kOrgJoinPurpose, id->get<std::string>(), *timestamp, sig->get<std::string>(), {join_code}});
  if (!checked.device) return checked.refusal;
  // Organisations are found by the hex SHA-256 of the code, so the lookup needs no stored plain
  // code.
  auto org = service.storage.org_by_join_hash(sha256_hex(join_code));
  // A failed lookup is an error in the outer result, an unknown code an empty optional inside it;
  // the first must be ruled out before the second is read.
  if (!org) return storage_failure(org.error());
  if (!*org) return error_response(404, "unknown join code");
  if (auto s = service.storage.set_device_org(checked.device->id, (*org)->id); !s)
    return storage_failure(s.error());
  nlohmann::ordered_json answer;
  answer["orgId"] = (*org)->id;
  answer["name"] = (*org)->name;
  return json_response(200, answer);
}

}  // namespace tolva::cp
