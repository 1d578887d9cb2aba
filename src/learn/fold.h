#pragma once

// The NFKC_Casefold form of a text, in which compatibility forms (fullwidth letters, ligatures)
// are their plain letters, a letter and its combining mark are one character, case is folded and
// default-ignorable characters (the zero-width space and joiner, the soft hyphen) are gone: two
// texts a reader sees as the same word have the same folded form.

#include <optional>
#include <string>
#include <string_view>

namespace learn {

// The folded form of valid UTF-8; none only when the Unicode data cannot be loaded.
std::optional<std::string> nfkc_casefold(std::string_view utf8_text);

}  // namespace learn
