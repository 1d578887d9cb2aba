#pragma once

// Writing a zip: the entries in the given order, each deflated at level 6 with the time
// 1980-01-01 00:00:00 and the mode 0644. The entries are deflated ahead, on several threads, and
// handed to libzip already deflated, which would otherwise compress them one by one in zip_close.

#include <zip.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

struct ZipInput {
  std::string_view name;
  std::string_view bytes;
};

struct ZipWriteError {
  bool compress = false;  // zlib could not deflate the entry
  std::string entry;      // the entry being added, empty when the archive as a whole failed
  std::string text;       // the zip writer's own text (for `compress`, its text for a zlib error)
  bool read = false;      // the entry's file could not be read: `text` is the system's, with the path
};

// Adds the entries to `archive` (just opened for writing) and closes it; on a failure the archive
// is discarded. Either way `archive` is gone when this returns.
std::expected<void, ZipWriteError> write_zip(zip_t* archive, const std::vector<ZipInput>& entries,
                                             unsigned workers);

// The whole archive in memory.
std::expected<std::string, ZipWriteError> build_zip(const std::vector<ZipInput>& entries, unsigned workers);

}  // namespace archive
