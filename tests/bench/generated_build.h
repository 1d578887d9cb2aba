#pragma once

// A generated guide build for the benchmarks: about 3,000 files and 40 MB, half of them Lua,
// the same bytes on every run for the same seed.

#include <cstdint>
#include <filesystem>

namespace bench {

inline constexpr int build_files = 3000 + 4;  // the step and media files, and one .toc per folder

// Writes the build as a deflated zip; returns the bytes of content it holds.
std::uint64_t make_build(const std::filesystem::path& file, const char* version, std::uint64_t seed);

}  // namespace bench
