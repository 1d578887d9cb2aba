#pragma once

// Bytes that do not compress, so that a zip of them is about as large as they are, and that are
// the same on every run: a generator with a fixed seed gives them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace testing_support {

// `size` bytes from `random`, eight from each number it draws; further calls on the same
// generator go on where the last one stopped.
inline std::string random_bytes(std::mt19937_64& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t r = random();
    std::memcpy(bytes.data() + at, &r, std::min<std::size_t>(8, size - at));
  }
  return bytes;
}

// `size` bytes from a generator started afresh from `seed`.
inline std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  return random_bytes(random, size);
}

}  // namespace testing_support
