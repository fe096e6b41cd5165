#pragma once

#include "lib/core/app_state.hpp"
#include "lib/core/result.hpp"

namespace tolva {

inline constexpr const char* kTermsFile = "terms-accepted";

// True once the marker exists; false also when it cannot be examined.
bool terms_accepted(const AppState& state);
// Writes the marker, content "1".
Status accept_terms(const AppState& state);

}  // namespace tolva
