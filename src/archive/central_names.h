#pragma once

// What the zip reader hides about stored names: it turns a NUL byte inside a name into a space,
// so the raw names are read here from the central directory.

#include <optional>
#include <vector>

namespace archive {

// For each entry of the archive open on `fd`, in directory order, whether its stored name holds a
// NUL byte; nothing when the central directory cannot be walked.
std::optional<std::vector<bool>> names_with_nul(int fd);

}  // namespace archive
