#include "support/memory_credentials.hpp"

namespace tolva::testing {

Result<std::optional<std::string>> MemoryCredentials::get(std::string_view item) {
  std::lock_guard lock(mutex_);
  if (fail_with) return fail(*fail_with);
  auto it = items_.find(item);
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Status MemoryCredentials::set(std::string_view item, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (fail_with) return fail(*fail_with);
  items_[std::string(item)] = std::string(secret);
  return {};
}

Status MemoryCredentials::remove(std::string_view item) {
  std::lock_guard lock(mutex_);
  if (fail_with) return fail(*fail_with);
  auto it = items_.find(item);
  if (it != items_.end()) items_.erase(it);
  return {};
}

Result<std::vector<std::string>> MemoryCredentials::items() {
  std::lock_guard lock(mutex_);
  if (fail_with) return fail(*fail_with);
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) out.push_back(k);
  return out;
}

}  // namespace tolva::testing
