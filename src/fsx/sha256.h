#pragma once

// SHA-256 through OpenSSL, which uses the processor's SHA instructions where it has them: several
// times faster than a portable implementation, and every update hashes its trees several times.

#include <array>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace fsx {

// A digest fed piece by piece (a file as it is read or written). Running out of memory throws
// std::bad_alloc, as any allocation does; an OpenSSL without SHA-256 throws std::runtime_error; the
// hashing itself cannot fail.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The 32 bytes of the digest of everything fed so far; the digest then starts anew.
  std::array<unsigned char, 32> finish();
  // The same as 64 lower-case hex digits.
  std::string finish_hex();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace fsx
