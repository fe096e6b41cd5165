/*
 * Makes random ids and SHA-256 digests with libsodium, both written out through hex().
 */
#include "control-plane/random_id.hpp"

#include <sodium.h>

#include <vector>

namespace tolva::cp {

namespace {
std::string hex(const unsigned char* bytes, std::size_t n) {
  // sodium_bin2hex() also writes a closing zero byte, so 16 bytes need room for 33 characters; the
  // pop leaves the 32 digits.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}
}  // namespace

std::string random_id(const std::string& prefix, std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  return prefix + hex(raw.data(), raw.size());
}

std::string sha256_hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

}  // namespace tolva::cp
