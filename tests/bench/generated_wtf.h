#pragma once

// The generated WTF folder of the settings backup and restore benchmarks: 30 accounts, each with
// the guide's SavedVariables file (about 500 KB of Lua text), the four account layout files and 9
// characters over 3 realms, each character with its own guide SavedVariables file (about 120 KB)
// and the six character layout files (copies of real ones), and Config.wtf: 2,041 files.

#include <cstdint>
#include <filesystem>

namespace generated_wtf {

// Writes the tree below `wtf`; gives the bytes written.
std::uint64_t make_tree(const std::filesystem::path& wtf);

}  // namespace generated_wtf
