#pragma once

#include <string>

namespace tolva::cp {

// `prefix` followed by `bytes` bytes from the operating system's secure source, as lower-case
// hex. Ids, join codes and consumer keys are all made here.
std::string random_id(const std::string& prefix, std::size_t bytes = 16);

// The SHA-256 of `text` as lower-case hex: how join codes and consumer keys are kept.
std::string sha256_hex(const std::string& text);

}  // namespace tolva::cp
