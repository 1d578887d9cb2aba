#include "fsx/sha256.h"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>
#include <span>

#include "fsx/fsx.h"

namespace fsx {
namespace {

// Fetched once: an implicit fetch on every start takes a lock that the hashing threads would share.
const EVP_MD* sha256_method() {
  static const EVP_MD* const method = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) throw std::runtime_error("OpenSSL offers no SHA-256");
    return fetched;
  }();
  return method;
}

void start(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, sha256_method(), nullptr) != 1) throw std::runtime_error("SHA-256 cannot start");
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  try {
    start(ctx_);
  } catch (...) {
    EVP_MD_CTX_free(ctx_);
    throw;
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::string_view bytes) {
  // SHA-256 in OpenSSL fails only on a context that was never started.
  if (!bytes.empty()) EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

std::array<unsigned char, 32> Sha256::finish() {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  start(ctx_);
  return digest;
}

std::string Sha256::finish_hex() {
  const auto digest = finish();
  return hex_lower(std::span<const unsigned char>(digest));
}

}  // namespace fsx
