#pragma once

// A generated guide build for the benchmarks: 3,004 files, half of them Lua, about 40 MB unless
// told otherwise, the same bytes on every run for the same seed and size.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace bench {

inline constexpr int build_files = 3000 + 4;  // the step and media files, and one .toc per folder
inline constexpr std::size_t default_file_bytes = 13'300;  // 3,000 files of this size make about 40 MB

// Writes the build as a deflated zip, each step and media file of about `file_bytes`; returns the
// bytes of content it holds.
std::uint64_t make_build(const std::filesystem::path& file, const char* version, std::uint64_t seed,
                         std::size_t file_bytes = default_file_bytes);

}  // namespace bench
