#pragma once

// Reading one zip entry under its declared size. libzip does not hold an entry to the size its
// directory declares (an entry declaring 0 bytes can inflate to many MiB), so the reader never
// takes more than one byte past the declared size and refuses any other length. Whoever caps
// declared sizes thereby caps the memory held.

#include <zip.h>

#include <cstdint>
#include <expected>
#include <string>

namespace settings_backup {

enum class EntryReadFailure {
  open,       // the entry could not be opened (text: the zip reader's)
  read,       // inflating or the CRC check failed (text: the zip reader's)
  too_long,   // more bytes than declared
  too_short,  // fewer bytes than declared
};

struct EntryReadError {
  EntryReadFailure failure;
  std::string text;  // the zip reader's own text for open and read failures, else empty
};

// The zip reader's text for an error code (of zip_open and the like).
std::string zip_error_text(int code);

// Made on a Unix host with the link file type in its external attributes.
bool is_link_entry(zip_t* archive, zip_uint64_t index);

// The entry's content: exactly `declared` bytes, read to the end of its stream so that the CRC
// is checked.
std::expected<std::string, EntryReadError> read_entry_capped(zip_t* archive, zip_uint64_t index,
                                                             std::uint64_t declared);

}  // namespace settings_backup
