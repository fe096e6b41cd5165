/*
 * Answers the devices' requests: registering a public key, sending signed heartbeats and reading
 * the policy of the device's organisation. Registration stores the key under a new device id, and
 * later requests name the device by that id. A heartbeat passes through a fixed order: its body is
 * parsed, its signature checked, storage accepts it as fresh, and only then does the dispatcher
 * receive the new offer. A refusal at one step leaves the later ones untouched.
 */
#include <sodium.h>

#include "control-plane/base64url.hpp"
#include "control-plane/limits.hpp"
#include "control-plane/node_offer.hpp"
#include "control-plane/query_string.hpp"
#include "control-plane/random_id.hpp"
#include "control-plane/routes.hpp"
#include "control-plane/signed_request.hpp"
#include "control-plane/signed_text.hpp"

namespace tolva::cp {

namespace {

// A short optional text member; nothing when it is present but not a short text.
std::optional<std::string> short_text(const nlohmann::json& body, const char* key) {
  // Absent and null both give an empty text, which leaves std::nullopt to mean a wrong type or a
  // text over the limit.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::string();
  if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxShortTextBytes)
    return std::nullopt;
  return it->get<std::string>();
}

HttpResponse register_device(Service& service, const HttpRequest& request) {
  HttpResponse refusal;
  auto body = json_body(request, refusal);
  if (!body) return refusal;
  auto key = body->find("publicKey");
  std::optional<std::string> raw;
  // 32 bytes make 43 characters of unpadded base64url, so the bound of 64 shuts out no valid key
  // and spares decoding long texts.
  if (key != body->end() && key->is_string() && key->get_ref<const std::string&>().size() <= 64)
    raw = base64url_decode(key->get<std::string>());
  if (!raw || raw->size() != crypto_sign_PUBLICKEYBYTES)
    return error_response(400, "publicKey must be 32 bytes in unpadded base64url");
  auto platform = short_text(*body, "platform");
  auto role = short_text(*body, "role");
  auto version = short_text(*body, "appVersion");
  if (!platform || !role || !version)
    return error_response(400, "platform, role and appVersion must be short texts");
  // Each call makes a fresh id, so the device has to keep the one it is given.
  NewDevice device{random_id("dev_"), *raw, *platform, *role, *version, service.clock()};
  if (auto s = service.storage.add_device(device); !s) return storage_failure(s.error());
  return json_response(200, {{"deviceId", device.id}});
}

// The contribution settings of a heartbeat, with the members the service knows, in their order.
std::optional<nlohmann::ordered_json> read_contribution(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  nlohmann::ordered_json out;
  // Known members are copied one by one, so others are dropped and absent ones stay absent: {"x":
  // 1, "paused": true} becomes {"paused": true}. A known member that is null or of the wrong type
  // refuses the whole object.
  for (const char* key : {"shareCompute", "onlyWhilePluggedIn", "onlyWhileIdle"}) {
    auto it = value.find(key);
    if (it != value.end() && !it->is_boolean()) return std::nullopt;
    if (it != value.end()) out[key] = it->get<bool>();
  }
  for (const char* key : {"maxGpuPercent", "maxStorageBytes", "maxMonthlyBandwidthBytes"}) {
    auto it = value.find(key);
    // The unsigned test turns away negative and fractional numbers, so the conversion below cannot
    // wrap or round.
    if (it != value.end() && !it->is_number_unsigned()) return std::nullopt;
    if (it != value.end()) out[key] = it->get<std::uint64_t>();
  }
  auto paused = value.find("paused");
  if (paused != value.end() && !paused->is_boolean()) return std::nullopt;
  if (paused != value.end()) out["paused"] = paused->get<bool>();
  return out;
}

// Each way out adds one to either the refused or the accepted count, so a new return here needs
// its own count.
HttpResponse heartbeat(Service& service, const HttpRequest& request) {
  HttpResponse refusal;
  auto body = json_body(request, refusal);
  auto refuse = [&](unsigned status, const std::string& message) {
    service.metrics.heartbeats_refused.fetch_add(1);
    return error_response(status, message);
  };
  // Keeps the status chosen by json_body() but gives its own message.
  if (!body) return refuse(refusal.status, "the body must be a JSON object");
  auto id = body->find("deviceId");
  auto ts = body->find("timestamp");
  auto sig = body->find("signature");
  auto caps = body->find("capabilities");
  auto contribution = body->find("contribution");
  if (id == body->end() || !id->is_string() || ts == body->end() || !ts->is_number_unsigned() ||
      sig == body->end() || !sig->is_string() || caps == body->end() || contribution == body->end())
    return refuse(400, "deviceId, timestamp, capabilities, contribution and signature are needed");
  // Parsed before the signature check because the signed text is rebuilt from the parsed
  // capabilities, not taken from the received bytes.
  auto capabilities = read_capabilities(*caps);
  if (!capabilities) return refuse(400, capabilities.error());
  auto settings = read_contribution(*contribution);
  if (!settings) return refuse(400, "contribution must be the sharing settings");

  SignedFields fields{kHeartbeatPurpose,
                      id->get<std::string>(),
                      ts->get<std::uint64_t>(),
                      sig->get<std::string>(),
                      {}};
  auto checked = check_signed(
      service, fields, heartbeat_text(fields.device_id, fields.timestamp, *capabilities), false);
  if (!checked.device) {
    service.metrics.heartbeats_refused.fetch_add(1);
    // A device whose key was lost and made anew signs with a key the service does not hold.
    // The app registers again only on 404, so that is the answer; a forger who gets it changes
    // nothing here.
    if (checked.why == SignedCheck::Why::bad_signature)
      return error_response(
          404, "the signature does not match the key this device registered; register again");
    return checked.refusal;
  }

  // A missing shareCompute or paused is recorded as false, so a device that leaves out
  // shareCompute is recorded as not sharing.
  HeartbeatRecord record{fields.device_id,
                         service.clock(),
                         capabilities_text(*capabilities),
                         settings->dump(),
                         settings->value("shareCompute", false),
                         settings->value("paused", false)};
  // Storage gets the purpose and timestamp with the record and tells whether the heartbeat is
  // fresh. A failed outer result is a storage error; false inside it means a replay. In both cases
  // the dispatcher keeps the offer it had.
  auto fresh = service.storage.accept_heartbeat(record, fields.purpose, fields.timestamp);
  if (!fresh || !*fresh) {
    service.metrics.heartbeats_refused.fetch_add(1);
    return fresh ? replay_refusal() : storage_failure(fresh.error());
  }
  // The device was read before this heartbeat was stored, so the copy takes over the new values
  // first. Without that the dispatcher would be given an offer made from the previous heartbeat.
  DeviceRecord updated = *checked.device;
  updated.capabilities_json = record.capabilities_json;
  updated.share_compute = record.share_compute;
  updated.paused = record.paused;
  service.dispatcher.update_offer(fields.device_id, offer_of(updated));
  service.metrics.heartbeats_accepted.fetch_add(1);
  return json_response(200, {{"ok", true}});
}

// A device without an organisation, or with one that storage does not find, gets a null policy and
// status 200. A device that is itself unknown gets 404.
HttpResponse policy(Service& service, const std::string& encoded_id) {
  auto id = percent_decode(encoded_id, false);
  if (!id || id->empty() || id->size() > kMaxIdBytes) return error_response(400, "bad device id");
  auto device = service.storage.device(*id);
  if (!device) return storage_failure(device.error());
  if (!*device) return error_response(404, "unknown device");
  if (!(*device)->org_id) return json_response(200, {{"policy", nullptr}});
  auto org = service.storage.org(*(*device)->org_id);
  if (!org) return storage_failure(org.error());
  if (!*org) return json_response(200, {{"policy", nullptr}});
  // With exceptions off, a broken text parses to a discarded value. That is not an object, so it
  // is answered as null, just as a stored list or number would be.
  auto parsed = nlohmann::ordered_json::parse((*org)->policy_json, nullptr, false);
  return json_response(200, {{"policy", parsed.is_object() ? parsed : nlohmann::ordered_json()}});
}

}  // namespace

// An empty result means that no route here matched, unlike in consumer_route(), where it means the
// answer comes later through the reply.
RouteResult device_route(Service& service, const HttpRequest& request) {
  const std::string& path = request.path;
  if (path == "/v1/devices/register" || path == "/v1/devices/heartbeat") {
    if (request.method != "POST") return error_response(405, "use POST");
    return path == "/v1/devices/register" ? register_device(service, request)
                                          : heartbeat(service, request);
  }
  const std::string prefix = "/v1/devices/", suffix = "/policy";
  if (path.size() > prefix.size() + suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    // The prefix has 12 characters and the suffix 7, so "/v1/devices/dev_a/policy" with its 24
    // leaves the 5 of "dev_a". The size test above keeps this length from being zero or wrapping.
    auto id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Tested before percent-decoding, so the id must be a single path segment, while an encoded
    // slash inside it still goes on to policy().
    if (id.find('/') != std::string::npos) return std::nullopt;
    if (request.method != "GET") return error_response(405, "use GET");
    return policy(service, id);
  }
  return std::nullopt;
}

}  // namespace tolva::cp
