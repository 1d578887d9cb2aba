#pragma once

// UTF-8 validity for the reader's large texts: runs of ASCII are passed over eight bytes at a
// time, and only the other bytes go through the full check. Saved data is mostly ASCII.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/utf8.h"

namespace sv {

inline bool fast_utf8_valid(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i >= n) return true;
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > n || !utf8::is_valid(s.substr(i, len))) return false;
    i += len;
  }
  return true;
}

}  // namespace sv
