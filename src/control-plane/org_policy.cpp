/*
 * Checks an organisation's policy and copies it member by member into JSON with a fixed member
 * order. Nothing is filled in: a member missing from the input is missing from the output too, and
 * the defaults come only from default_org_policy. The first problem found ends the reading with an
 * error.
 */
#include "control-plane/org_policy.hpp"

#include "control-plane/limits.hpp"

namespace tolva::cp {

Result<nlohmann::ordered_json> read_org_policy(const nlohmann::json& value) {
  if (!value.is_object()) return fail("the policy must be a JSON object");
  nlohmann::ordered_json out;
  // Names are checked before values, so an unknown member is reported even when a known one has a
  // wrong type. A new policy member must be added to this list as well as given a block below.
  for (const auto& [key, v] : value.items()) {
    if (key != "allowPublicMesh" && key != "allowProviderAccounts" && key != "modelAllowlist" &&
        key != "regionPin" && key != "maxQualityTier")
      return fail("unknown policy member `" + key + "`");
  }
  for (const char* key : {"allowPublicMesh", "allowProviderAccounts"}) {
    auto it = value.find(key);
    if (it == value.end()) continue;
    if (!it->is_boolean()) return fail(std::string("`") + key + "` must be true or false");
    out[key] = it->get<bool>();
  }
  if (auto it = value.find("modelAllowlist"); it != value.end()) {
    if (!it->is_array() || it->size() > kMaxPolicyModels)
      return fail("`modelAllowlist` must be a list of at most 64 model ids");
    // The type test must come first, as get_ref throws when the value is not a string. An empty
    // list passes.
    for (const auto& m : *it)
      if (!m.is_string() || m.get_ref<const std::string&>().size() > kMaxModelIdBytes)
        return fail("`modelAllowlist` must hold model ids");
    out["modelAllowlist"] = *it;
  }
  if (auto it = value.find("regionPin"); it != value.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxShortTextBytes)
      return fail("`regionPin` must be a short text");
    out["regionPin"] = *it;
  }
  if (auto it = value.find("maxQualityTier"); it != value.end()) {
    // The size limit holds for text only; a number is taken as it is, whatever its value.
    bool ok = (it->is_string() && it->get_ref<const std::string&>().size() <= kMaxShortTextBytes) ||
              it->is_number();
    if (!ok) return fail("`maxQualityTier` must be a short text or a number");
    out["maxQualityTier"] = *it;
  }
  return out;
}

nlohmann::ordered_json default_org_policy() {
  nlohmann::ordered_json p;
  p["allowPublicMesh"] = true;
  p["allowProviderAccounts"] = true;
  // An explicit array is needed, since a default JSON value would be written as null. regionPin
  // and maxQualityTier are left out instead of being set to null.
  p["modelAllowlist"] = nlohmann::ordered_json::array();
  return p;
}

}  // namespace tolva::cp
