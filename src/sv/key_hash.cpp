/*
 * Computes SipHash-1-3 under a 128-bit key that is drawn once per process. Each 8-byte block gets
 * one round and finishing gets three, over the four lanes set up from the key. The string overload
 * feeds whole 8-byte words in host byte order, then a last word holding the leftover bytes and the
 * length. The integer overload therefore hashes a value exactly as the string overload hashes that
 * value's 8 bytes.
 */
#include "sv/key_hash.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <random>

namespace sv {

namespace {

struct SipKey {
  std::uint64_t k0 = 0, k1 = 0;
};

SipKey draw_key() {
  SipKey key;
  try {
    std::random_device device;
    // Each draw gives 32 bits, so two draws fill one 64-bit half of the key.
    key.k0 = (std::uint64_t{device()} << 32) ^ device();
    key.k1 = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock and where the stack lies still differ between runs.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 = now * 0x9e3779b97f4a7c15ULL;
    key.k1 = reinterpret_cast<std::uintptr_t>(&key) ^ (now >> 17);
  }
  return key;
}

const SipKey& process_key() {
  // A function-local static is initialized once, even with concurrent callers. Every hash in a run
  // therefore shares one key, and the key differs between runs.
  static const SipKey key = draw_key();
  return key;
}

class SipHash13 {
 public:
  explicit SipHash13(const SipKey& k)
      : v0_(k.k0 ^ 0x736f6d6570736575ULL),
        v1_(k.k1 ^ 0x646f72616e646f6dULL),
        v2_(k.k0 ^ 0x6c7967656e657261ULL),
        v3_(k.k1 ^ 0x7465646279746573ULL) {}

  void block(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t finish() {
    // This is SipHash's finalization marker; the three rounds that follow are the "3" in 1-3.
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
};

}  // namespace

std::uint64_t keyed_hash(std::string_view bytes) {
  SipHash13 h(process_key());
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);
    h.block(m);
  }
  // Only the length's low byte survives the shift into the top byte. For 11 bytes, the loop takes
  // one block, and this word holds 11 in bits 56 to 63 and the 3 remaining bytes in bits 0 to 23.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t i = 0; i < left; ++i) last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  h.block(last);
  return h.finish();
}

std::uint64_t keyed_hash(std::uint64_t value) {
  SipHash13 h(process_key());
  h.block(value);
  h.block(std::uint64_t{8} << 56);
  return h.finish();
}

}  // namespace sv
