#pragma once

// File-safety helpers. Every writer of the program goes through these, so that one rule holds:
// only `write_restore` writes inside the game's WTF folder, and it writes nowhere else.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/file_error.h"
#include "install/errors.h"
#include "manifest/manifest.h"

namespace fsx {

namespace fs = std::filesystem;

// True when a normal component of the path equals "WTF", ASCII letters folded.
bool is_in_wtf(const fs::path& path);

// Fails with "refusing to write inside a WTF folder: {}" for a path inside WTF.
std::expected<void, FileError> refuse_wtf(const fs::path& path);

// Replaces the target whole: temporary sibling "<stem>.zvt-tmp", write, flush, rename, sync the
// folder. Writers of one target within the process are serialised. Refuses targets inside WTF.
std::expected<void, FileError> write_atomic(const fs::path& target, std::string_view bytes);

// The only writer inside WTF (sibling "<stem>.zvt-restore-tmp"); creates missing parents there.
// Fails with "restore writes only go inside WTF" elsewhere.
std::expected<void, FileError> write_restore(const fs::path& target, std::string_view bytes);

std::expected<void, FileError> make_dirs(const fs::path& folder);

// Removes a folder tree without following links; a missing path is success; a file fails.
std::expected<void, FileError> remove_tree(const fs::path& path);

// One rename; an existing non-empty destination folder makes it fail.
std::expected<void, FileError> move_path(const fs::path& source, const fs::path& destination);

// Streams the source into the destination (created or truncated) and flushes it to the disk.
std::expected<void, FileError> copy_file(const fs::path& source, const fs::path& destination);

// Copies every file `list_tree` gives; returns how many.
std::expected<std::uint64_t, FileError> copy_tree(const fs::path& source, const fs::path& destination);

// Relative paths of the regular files below the root, sorted by components (byte order).
// Links, FIFOs, sockets and devices are neither listed nor entered. A missing root is empty.
std::expected<std::vector<fs::path>, FileError> list_tree(const fs::path& root);

// Reads a regular file whole; fails when it is larger than `cap` bytes.
std::expected<std::string, FileError> read_file(const fs::path& file, std::uint64_t cap);

std::expected<std::string, FileError> sha256_file(const fs::path& file);
std::string sha256_hex(std::string_view bytes);
std::string hex_lower(std::span<const unsigned char> bytes);
std::string hex_lower(std::string_view bytes);

// Size, then SHA-256, against the manifest entry.
std::expected<void, install::InstallError> check_file(const fs::path& file, const manifest::FileEntry& entry);

// The temporary sibling of a target: its extension replaced by `extension` (or added).
fs::path temp_sibling(const fs::path& target, std::string_view extension);

}  // namespace fsx
