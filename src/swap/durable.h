#pragma once

// Folder-level durability and exclusive claims for the swaps and the backups.

#include <expected>
#include <filesystem>
#include <string_view>

#include "fsx/file_error.h"

namespace swap {

namespace fs = std::filesystem;

// Flushes a folder's entries, so that a rename into or out of it survives a crash.
std::expected<void, fsx::FileError> sync_folder(const fs::path& folder);

// Flushes the whole file system that holds the path (one call for a freshly unpacked tree).
std::expected<void, fsx::FileError> sync_file_system(const fs::path& path);

// Creates a new folder inside `parent` (made when missing) named `base`, or "{base}-2", "{base}-3"
// and so on when the name is taken, and returns it. The creation is exclusive: a folder that
// exists already is never reused, so a repeated clock reading cannot merge two stamped folders.
// `own_folder` is the folder of the program's own that `parent` lies in, for the WTF rule.
std::expected<fs::path, fsx::FileError> claim_folder(const fs::path& parent, std::string_view base,
                                                    const fs::path& own_folder);

// True for a name that is exactly one path component: not empty, not "." or "..", without "..",
// "/", "\" or control characters. Backup ids and staging folder names must be such names.
bool is_plain_name(std::string_view name);

}  // namespace swap
