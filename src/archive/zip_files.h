#pragma once

// Writing a zip whose entries are files, each read and deflated piece by piece while the archive
// is written, so that no entry is ever held whole: pieces of 256 KiB are deflated on several threads
// at once, each primed with the 32 KiB of the file before it and ended on a byte boundary, and the
// pieces make one deflate stream. Each entry holds exactly its file's bytes; the compressed bytes
// differ from those of a one-piece deflate. Entries carry the attributes of every zip the program
// writes (level 6, 1980-01-01 00:00:00, mode 0644).

#include <zip.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip_write.h"

namespace archive {

struct ZipFileInput {
  std::string name;
  std::filesystem::path file;
};

// Adds the files to `archive` (just opened for writing) in order and closes it; on a failure the
// archive is discarded. Every file is opened first, as a regular file and never through a link,
// and again while its entry is written (one file at a time, so many files need few descriptors):
// one that cannot be opened, or a read that fails later, gives the system's error with the path
// (`read` set). Either way `archive` is gone when this returns.
std::expected<void, ZipWriteError> write_zip_files(zip_t* archive, const std::vector<ZipFileInput>& entries,
                                                   unsigned workers);

}  // namespace archive
