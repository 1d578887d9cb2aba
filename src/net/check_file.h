#pragma once

// The check of a downloaded file against the manifest entry it was published with.

#include <expected>
#include <filesystem>

#include "fsx/part_file.h"
#include "manifest/manifest.h"
#include "util/error.h"

namespace net {

// Size (without hashing), then SHA-256 compared as exact text, against the manifest entry. Fails
// with "the download does not match the manifest: size 10 is not 11" (or "SHA-256 … is not …"),
// or "file error: …" when the file cannot be read.
std::expected<void, Error> check_file(const std::filesystem::path& file, const manifest::FileEntry& entry);

// The same comparison for bytes hashed as they were written (the file is not read again).
std::expected<void, Error> check_digest(const fsx::WrittenDigest& written, const manifest::FileEntry& entry);

}  // namespace net
