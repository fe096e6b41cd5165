#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lib/platform/credential_store.hpp"

namespace tolva::testing {

// A credential store in memory, for tests whose subject is not the store itself. `fail_with`
// makes every operation fail as an unreachable store does.
class MemoryCredentials : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view item) override;
  Status set(std::string_view item, std::string_view secret) override;
  Status remove(std::string_view item) override;
  Result<std::vector<std::string>> items() override;

  std::optional<std::string> fail_with;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace tolva::testing
