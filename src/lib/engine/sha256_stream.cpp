#include "lib/engine/sha256_stream.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "lib/base/c_ptr.hpp"

namespace tolva {

struct Sha256Stream::Context {
  CPtr<EVP_MD_CTX, EVP_MD_CTX_free> ctx{EVP_MD_CTX_new()};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  // Only memory exhaustion makes these fail; a digest computed on a broken state would be wrong.
  if (!context_->ctx) std::abort();
  restart();
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::restart() {
  if (EVP_DigestInit_ex(context_->ctx.get(), EVP_sha256(), nullptr) != 1) std::abort();
}

void Sha256Stream::update(std::string_view piece) {
  if (EVP_DigestUpdate(context_->ctx.get(), piece.data(), piece.size()) != 1) std::abort();
}

std::string Sha256Stream::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_->ctx.get(), digest, &n) != 1) std::abort();
  std::string hex;
  hex.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  restart();
  return hex;
}

}  // namespace tolva
