#pragma once

// What the recoveries of the guide's swap and of a pack install share: how much of a journal file
// they read, and how they look at what a journal names without following links.

#include <cstdint>
#include <filesystem>

namespace install {

namespace fs = std::filesystem;

// A journal is a few hundred bytes; anything far larger is not ours.
inline constexpr std::uint64_t journal_cap = 1 << 20;

// Anything at all stands at the path, a dangling link included.
bool something_at(const fs::path& p);

// A folder stands at the path itself, not a link to one.
bool is_real_folder(const fs::path& p);

}  // namespace install
