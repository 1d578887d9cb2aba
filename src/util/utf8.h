#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// Decodes the bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
// Every text that reaches JSON or the page passes through here first.
std::string lossy(std::string_view bytes);

// The size of `lossy(bytes)`, and `lossy(bytes)` written at `out`, which has room for that size;
// returns the end of what was written. Together they convert a text straight into memory sized
// for it, with no second copy of a text that may be three times the size of its bytes.
std::size_t lossy_size(std::string_view bytes);
char* lossy_to(std::string_view bytes, char* out);

// One step through a byte text: the code point there and the bytes it takes.
struct CodePoint {
  char32_t value;
  std::size_t length;
  bool well_formed;
};

// The code point starting at byte `at` (before the end). A maximal ill-formed subpart reads as
// U+FFFD spanning that subpart, as `lossy` replaces it, so a byte that is not UTF-8 never
// passes for white space or a control character.
CodePoint decode_at(std::string_view bytes, std::size_t at);

}  // namespace utf8
