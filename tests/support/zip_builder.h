#pragma once

// Builds zip archives byte by byte, so tests control what a normal writer would not allow: raw
// names (NUL bytes, duplicates, backslashes), the host and mode of the maker, and header fields
// patched after the fact (declared sizes, CRC).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;  // stored exactly as given
  std::string data;
  bool deflate = true;     // deflate (in stored blocks, so no compressor is needed) or stored
  bool utf8_flag = false;  // general-purpose bit 11: the name is UTF-8; else code page 437
  // Made on a Unix host with this file mode in the upper external attributes (0120777 is a link);
  // without it the entry is made on a DOS host with zero attributes.
  std::optional<std::uint32_t> unix_mode;
  // Set when `data` is already a raw deflate stream (made elsewhere, for a large content that
  // compresses well): the content's size and CRC-32 to declare.
  struct Inflated {
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
  };
  std::optional<Inflated> inflated;
};

// Where each entry's two headers start, for patching.
struct ZipHeaders {
  std::size_t local = 0;
  std::size_t central = 0;
};

struct BuiltZip {
  std::string bytes;
  std::vector<ZipHeaders> headers;  // one per entry, in entry order
};

// How the archive ends: the plain end record, or the 64-bit end record with its locator before
// the plain one (whose counts and offsets then say "see the 64-bit record").
enum class ZipEnd { plain, zip64 };

BuiltZip build_zip(const std::vector<ZipEntry>& entries, ZipEnd end = ZipEnd::plain);

enum class ZipField { crc, compressed_size, uncompressed_size };

// Overwrites one field of an entry in both its local and its central header.
void patch_zip(BuiltZip& zip, std::size_t entry, ZipField field, std::uint32_t value);

// The CRC-32 of the zip format.
std::uint32_t zip_crc32(const std::string& data);

}  // namespace testing_support
