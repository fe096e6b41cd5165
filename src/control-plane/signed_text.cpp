/*
 * Rebuilds the text a device signed and checks the signature over it. Capabilities arrive as JSON,
 * are read into a struct under type and size limits, and are written out again in canonical form
 * as the last field of the heartbeat text. Any change to the order, spacing or separators made
 * here alters the signed bytes, and signatures made over the former text stop verifying.
 */
#include "control-plane/signed_text.hpp"

#include <sodium.h>

#include "control-plane/base64url.hpp"
#include "control-plane/limits.hpp"
#include "lib/base/json_record.hpp"

namespace tolva::cp {

namespace {

// A missing member and an explicit null both give an empty optional, so `capabilities_text` leaves
// out either one. A wrong type or an oversized text is an error that names the member.
Result<std::optional<std::string>> optional_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return fail(std::string("`") + key + "` must be a text");
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > kMaxShortTextBytes) return fail(std::string("`") + key + "` is too long");
  return std::optional<std::string>(s);
}

}  // namespace

Result<Capabilities> read_capabilities(const Json& value) {
  if (!value.is_object()) return fail("`capabilities` must be an object");
  Capabilities c;
  c.chip = TRY(optional_text(value, "chip"));
  c.gpu = TRY(optional_text(value, "gpu"));
  c.region = TRY(optional_text(value, "region"));
  auto memory = value.find("memoryBytes");
  // The parser stores whole numbers from zero up as unsigned, so -1 and 1.5 are refused here along
  // with a missing member.
  if (memory == value.end() || !memory->is_number_unsigned())
    return fail("`memoryBytes` must be a whole number");
  c.memory_bytes = memory->get<std::uint64_t>();
  auto models = value.find("modelsCached");
  if (models == value.end() || !models->is_array())
    return fail("`modelsCached` must be a list of texts");
  if (models->size() > kMaxModels) return fail("`modelsCached` lists too many models");
  for (const auto& m : *models) {
    if (!m.is_string()) return fail("`modelsCached` must be a list of texts");
    const auto& id = m.get_ref<const std::string&>();
    if (id.empty() || id.size() > kMaxModelIdBytes) return fail("a model id is empty or too long");
    c.models_cached.push_back(id);
  }
  return c;
}

std::string capabilities_text(const Capabilities& c) {
  // nlohmann's writer escapes only the quotation mark, the reverse solidus and control
  // characters, and keeps other characters as UTF-8: the minimal form.
  OrderedJson out = OrderedJson::object();
  // The order of these assignments is the order of the output. With 8 bytes of memory, one model
  // "a" and nothing else the text is {"memoryBytes":8,"modelsCached":["a"]}.
  if (c.chip) out["chip"] = *c.chip;
  out["memoryBytes"] = c.memory_bytes;
  if (c.gpu) out["gpu"] = *c.gpu;
  out["modelsCached"] = c.models_cached;
  if (c.region) out["region"] = *c.region;
  // The -1 asks for no line breaks or spaces. Invalid UTF-8 is written as the replacement
  // character; the default handler would throw.
  return out.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string heartbeat_text(const std::string& device_id, std::uint64_t timestamp,
                           const Capabilities& capabilities) {
  return signed_text(kHeartbeatPurpose, device_id, timestamp, {capabilities_text(capabilities)});
}

// Purpose "p", device "d", timestamp 5 and one extra field "x" give "p|d|5|x"; with no extra
// fields the text ends after the timestamp.
std::string signed_text(const std::string& purpose, const std::string& device_id,
                        std::uint64_t timestamp, const std::vector<std::string>& extra) {
  std::string text = purpose + "|" + device_id + "|" + std::to_string(timestamp);
  for (const auto& field : extra) text += "|" + field;
  return text;
}

bool signature_valid(const std::string& public_key, const std::string& text,
                     const std::string& signature) {
  // libsodium takes the key and the signature as bare pointers and reads a fixed number of bytes
  // from each, so both lengths must be checked before the call.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  auto raw = base64url_decode(signature);
  if (!raw || raw->size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(
             reinterpret_cast<const unsigned char*>(raw->data()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(),
             reinterpret_cast<const unsigned char*>(public_key.data())) == 0;
}

}  // namespace tolva::cp
