#pragma once

// Reading one zip entry under its declared size. libzip does not hold an entry to the size its
// directory declares (an entry declaring 0 bytes can inflate to many MiB), so the reader never
// takes more than one byte past the declared size and refuses any other length. Whoever caps
// declared sizes thereby caps the memory held. Each caller words the failures itself.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace archive {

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

// Lets go of an archive without writing anything: a reader's end, or a writer's on failure (a
// writer that succeeds has zip_close take the archive first).
struct ZipDiscard {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};

// Reads the entry into `buffer`, which holds at least `declared` + 1 bytes, to the end of its
// stream so that the CRC is checked; gives the length read, which is exactly `declared`.
std::expected<std::size_t, EntryReadError> read_entry_into(zip_t* archive, zip_uint64_t index,
                                                           std::uint64_t declared, char* buffer);

// Reads the entry to the end of its stream the same way, through `room` used again for every
// piece, and hands each piece to `take` as it comes (the last may run past `declared`, which then
// fails as too_long); nothing holds the whole entry. Gives the length read, exactly `declared`.
std::expected<std::uint64_t, EntryReadError> read_entry_through(zip_t* archive, zip_uint64_t index,
                                                                std::uint64_t declared, std::span<char> room,
                                                                const std::function<void(std::string_view)>& take);

// The entry's content: exactly `declared` bytes.
std::expected<std::string, EntryReadError> read_entry_capped(zip_t* archive, zip_uint64_t index,
                                                             std::uint64_t declared);

}  // namespace archive
