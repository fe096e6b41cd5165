/*
 * Makes the random values and text encodings a sign-in needs. make_pkce draws a verifier and
 * derives its challenge; both the random bytes and the digest become URL-safe text through
 * base64url. form_encode and form_decode carry names and values through query strings and form
 * bodies.
 */
#include "lib/connectors/oauth_pkce.hpp"

#include <sodium.h>

#include <cctype>
#include <cstdlib>

namespace tolva {

std::string base64url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts the closing NUL, which is cut off here: 32 bytes need 44, leaving 43
  // characters.
  out.resize(out.find('\0'));
  return out;
}

std::string random_token() {
  // Must come before randombytes_buf. A repeated call returns 1, not a negative value, so later
  // tokens pass too.
  if (sodium_init() < 0) std::abort();  // no randomness at all: nothing safe can be made
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Hashes the verifier's text, not the random bytes behind it, because the text is what the server
// receives and hashes.
std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

Pkce make_pkce() {
  Pkce pkce;
  pkce.verifier = random_token();
  pkce.challenge = pkce_challenge(pkce.verifier);
  return pkce;
}

std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give valid indexes into `hex`: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += percent_encode(name) + "=" + percent_encode(value);
  }
  return out;
}

namespace {

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A "%" without two hex digits after it is kept as it stands, so "100%" survives.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> form_decode(std::string_view text) {
  std::map<std::string, std::string> out;
  // Pairs are split before decoding, so an encoded "%26" stays inside its value. "a=1&&b" gives a
  // as "1" and b as empty.
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    out[percent_decode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? "" : percent_decode(pair.substr(eq + 1));
  }
  return out;
}

}  // namespace tolva
