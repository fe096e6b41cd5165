#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tolva {

// Proof Key for Code Exchange (RFC 7636) with the S256 method.
struct Pkce {
  // 32 random bytes, base64url without padding: 43 characters.
  std::string verifier;
  // base64url(SHA-256(verifier)) without padding.
  std::string challenge;
};

Pkce make_pkce();
std::string pkce_challenge(std::string_view verifier);

// 32 random bytes as base64url: a state value or a verifier.
std::string random_token();

std::string base64url(std::string_view bytes);

// application/x-www-form-urlencoded, as query strings and token requests use it.
std::string form_encode(const std::map<std::string, std::string>& fields);
std::string percent_encode(std::string_view text);
// The fields of a query string or form body; later duplicates replace earlier ones.
std::map<std::string, std::string> form_decode(std::string_view text);

}  // namespace tolva
