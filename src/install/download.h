#pragma once

// The guide download: the build archive streamed from the release website into the downloads
// folder, never held whole in memory.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>

#include "fsx/part_file.h"
#include "manifest/manifest.h"
#include "net/release_site.h"
#include "util/error.h"

namespace install {

namespace fs = std::filesystem;

// The body is copied through a buffer of this size.
inline constexpr std::size_t download_piece_size = 8 * 1024;

// The manifest is signed, yet the name it gives is joined to the downloads folder: it must be one
// plain file name (not empty, not "." or "..", no "/", "\", ":" or NUL), so the download cannot
// land anywhere else. Fails with the sentence to show.
std::expected<void, Error> check_download_name(std::string_view name);

// Where the archive of this entry is kept: the downloads folder joined with the entry's name
// (which check_download_name must have accepted).
fs::path download_target(const fs::path& data_dir, const manifest::FileEntry& entry);

// GETs the entry's url from the site into "<target>.part" (created or truncated once a status of
// 200 to 299 has come; a failed request leaves an earlier part file alone), reading at most
// size + 1 bytes of the body, then renames it over the target. Does not check the result against
// the entry. Fails with the sentence to show: the client's text, "download failed: ..." when no
// answer came, "download failed (404 Not Found)" for a status outside 200 to 299, or the failure
// met while reading the body or writing the file (its text alone).
std::expected<void, Error> download_to(const net::ReleaseSite& site, const manifest::FileEntry& entry,
                                       const fs::path& target);

// As `download_to`, also giving the size and SHA-256 of the bytes written, taken as they were
// written: the check after a fresh download then needs no second pass over the file.
std::expected<fsx::WrittenDigest, Error> download_hashed(const net::ReleaseSite& site,
                                                         const manifest::FileEntry& entry, const fs::path& target);

}  // namespace install
