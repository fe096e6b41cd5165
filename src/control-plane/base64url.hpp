#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolva::cp {

// Unpadded base64url (RFC 4648 section 5). Decoding refuses padding, other alphabets, white
// space and trailing bits that are not zero.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tolva::cp
