#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

// Decodes the bytes as UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
// Every text that reaches JSON or the page passes through here first.
std::string lossy(std::string_view bytes);

}  // namespace utf8
