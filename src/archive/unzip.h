#pragma once

// Unpacking a build or pack archive under the archive rules: every entry is checked before
// anything is written, then the files are written one entry at a time.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "archive/errors.h"

namespace archive {

inline constexpr std::uint64_t max_zip_entries = 5'000;               // folder entries included
inline constexpr std::uint64_t max_entry_size = 67'108'864;           // declared, and actually read
inline constexpr std::uint64_t max_total_size = 1'073'741'824;        // declared, and actually read

struct FileTypes {
  std::array<std::string_view, 13> extensions;  // compared with A-Z lowered
  std::array<std::string_view, 2> bare_names;   // names without an extension, compared exactly
};

inline constexpr FileTypes allowed_file_types{
    {"lua", "xml", "toc", "tga", "png", "blp", "ttf", "otf", "ogg", "mp3", "txt", "md", "json"},
    {"LICENSE", "README"}};

// Creates the destination (and its parents) and unpacks the archive into it. Every entry must lie
// in one of the allowed top folders (names compared exactly), below it, with an allowed file type.
// Returns the relative paths written, in entry order, one per file entry (a repeated name is
// listed again; the later content wins). A refusal names the entry as stored. A failure while
// writing leaves what was already written. Every path written is judged by the WTF rule below
// `own_folder` (`fsx::addons_rule_folder` of the AddOns folder that holds the destination).
std::expected<std::vector<std::filesystem::path>, ArchiveError> unzip_build(
    const std::filesystem::path& archive, const std::filesystem::path& destination,
    std::span<const std::string_view> allowed_top_folders, const std::filesystem::path& own_folder);

}  // namespace archive
