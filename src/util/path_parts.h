#pragma once

// Path components the way this program needs them. std::filesystem treats "a/b/" as having the
// parent "a/b" and makes a root its own parent; here a trailing separator adds nothing, a root
// has no parent, and a relative single name has none either (an empty path names no folder).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace path_parts {

namespace fs = std::filesystem;

// The path a text read from a file or an argument names, or nothing when the text holds a NUL
// byte: the system calls would stop at it and act on the folder before it. Every path text from
// outside the program becomes a path here.
std::optional<fs::path> from_text(std::string_view text);

// The path without "." elements, empty pieces or a trailing separator ("/a/./b//c/" is "/a/b/c").
// ".." stays: which folder it names depends on the links before it.
fs::path without_dots(const fs::path& p);

// The normal components in order: no root, no ".", no "..", no empty pieces.
std::vector<std::string> components(const fs::path& p);

// Whether `inner` is `outer` or lies below it, element by element as written (empty pieces
// passed over; "." and ".." compared as they stand, since what they name depends on links).
bool is_at_or_below(const fs::path& inner, const fs::path& outer);

// The path with its last element removed, or nothing for a root, an empty path or a single
// relative name. A "." element counts as nothing; ".." counts as an element like any other.
std::optional<fs::path> parent(const fs::path& p);

// parent of parent.
std::optional<fs::path> grandparent(const fs::path& p);

// The last element as text (invalid UTF-8 replaced by U+FFFD), or nothing when there is none
// or it is "..".
std::optional<std::string> last_component(const fs::path& p);

}  // namespace path_parts
