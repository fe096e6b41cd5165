#pragma once

#include <nlohmann/json.hpp>

#include "lib/base/result.hpp"

namespace tolva::cp {

// An organisation's policy as devices read it: allowPublicMesh and allowProviderAccounts
// (yes/no), modelAllowlist (list of text), regionPin (text), maxQualityTier (text or number).
// Unknown members and wrong types are refused, so a mistyped policy file is caught at once.
// Without a file the organisation allows everything.
Result<nlohmann::ordered_json> read_org_policy(const nlohmann::json& value);
nlohmann::ordered_json default_org_policy();

}  // namespace tolva::cp
