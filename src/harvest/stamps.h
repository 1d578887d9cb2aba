#pragma once

// The order of the names in the harvest folder. A harvest's stamp folder is named by the minute it
// ran, "20250301-1405", and the second and later harvests of that minute add "-2", "-3" ...; as
// plain text "-10" would sort before "-2", so the number counts as a number.

#include <string_view>

namespace harvest {

// Whether `a` sorts before `b`: by their keys' bytes, equal keys by the names' bytes. A stamp
// name (8 digits, "-", 4 digits, then optionally "-" and 1 to 9 digits without a leading zero)
// has the key of its first 13 bytes followed by its number padded to 9 digits, or the 13 bytes
// alone when it has no number; any other name is its own key.
bool stamp_before(std::string_view a, std::string_view b);

}  // namespace harvest
