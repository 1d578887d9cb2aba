/*
 * Wraps the libzip calls the backup reader needs: the text for an error code, a test for link
 * entries, and a capped read of one entry. The opened entry is held by a unique_ptr with
 * EntryCloser, so each return from read_entry_capped closes it.
 */
#include "settings_backup/zip_entry.h"

#include <sys/stat.h>

#include <memory>

namespace settings_backup {
namespace {

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

std::string zip_error_text(int code) {
  zip_error_t error;
  // The error struct is set up from the code, asked for its text, which is copied into a
  // std::string, and then finished to release its resources.
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
  // Unix hosts keep the st_mode bits in the upper 16 bits of the external attributes; only the
  // file-type bits are compared, and entries from any other host never count as links.
  return host == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::expected<std::string, EntryReadError> read_entry_capped(zip_t* archive, zip_uint64_t index,
                                                             std::uint64_t declared) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::unexpected(EntryReadError{EntryReadFailure::open, zip_strerror(archive)});
  // The one extra byte is what exposes an overlong entry: for declared 10 the buffer holds 11, and
  // filling all 11 means the stream had more than declared.
  const std::size_t limit = static_cast<std::size_t>(declared) + 1;
  std::string content;
  content.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const zip_int64_t n = zip_fread(entry.get(), content.data() + got, limit - got);
    if (n < 0) return std::unexpected(EntryReadError{EntryReadFailure::read, zip_file_strerror(entry.get())});
    // Zero marks the end of the stream; a short entry stops here with got below declared.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > declared) return std::unexpected(EntryReadError{EntryReadFailure::too_long, {}});
  if (got < declared) return std::unexpected(EntryReadError{EntryReadFailure::too_short, {}});
  content.resize(got);
  return content;
}

}  // namespace settings_backup
