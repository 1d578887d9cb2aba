#pragma once

// Opening a zip for reading from a descriptor already open on it. The zip reader's own file
// reader goes through a stdio buffer of 4 KiB and seeks before nearly every read; this one reads
// the file in pieces of `file_piece` bytes, one read call each.

#include <zip.h>

#include <expected>
#include <memory>
#include <string>

#include "archive/zip_entry.h"

namespace archive {

using ReadArchive = std::unique_ptr<zip_t, ZipDiscard>;

// Opens the zip on `fd` read-only, as long as the file is now (its size taken from the descriptor,
// never from a second look by name). A file cut short while it is read gives the zip reader's
// "Premature end of file" on the entry read there; a read error its "Read error: ..." with the
// system's reason. On success the archive owns `fd` and closes it when discarded; on failure `fd`
// stays the caller's, and the text is the zip reader's ("Not a zip archive", ...).
std::expected<ReadArchive, std::string> open_zip_for_reading(int fd);

}  // namespace archive
