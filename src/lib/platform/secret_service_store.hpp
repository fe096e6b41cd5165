#pragma once

#include <memory>
#include <string>

#include "lib/platform/credential_store.hpp"

namespace tolva {

// The desktop's Secret Service (libsecret over D-Bus). Items carry the attributes `service`
// (the application identifier) and `item` (the caller's name for the secret).
std::unique_ptr<CredentialStore> make_secret_service_store(std::string service);

}  // namespace tolva
