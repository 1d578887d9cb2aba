#pragma once

// What the zip reader hides about stored names: it turns a NUL byte inside a name into a space,
// so the raw names are read here from the central directory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// For each entry of the archive open on `fd`, in directory order, its stored name when that holds
// a NUL byte and an empty text otherwise (an empty name holds none); nothing when the central
// directory cannot be walked.
std::optional<std::vector<std::string>> names_with_nul(int fd);

// The stored name as a refusal shows it: each NUL byte written as "\0".
std::string visible_nul(std::string_view name);

}  // namespace archive
