/*
 * Assembles zip archives in memory, with every integer written little-endian by the put helpers.
 * build_zip writes each entry's local header and payload in turn while collecting central headers
 * in a separate buffer. It then appends that buffer and an end record, optionally preceded by the
 * 64-bit end record and its locator. It records where every header starts, so patch_zip can later
 * overwrite one field in both copies. deflate_stored and zip_crc32 supply payloads and checksums
 * without a compression library.
 */
#include "support/zip_builder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace testing_support {
namespace {

constexpr std::uint16_t version_needed = 20;
constexpr std::uint8_t host_dos = 0;
constexpr std::uint8_t host_unix = 3;

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Overwrites four little-endian bytes in place; at plus four must not pass the end of out.
void set32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A valid deflate stream made of stored blocks only.
std::string deflate_stored(const std::string& data) {
  std::string out;
  std::size_t at = 0;
  // A do-while, so empty data still yields one final empty stored block; 70000 bytes give a
  // non-final block of 65535 and a final one of 4465.
  do {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 0xFFFF);
    const bool last = at + n == data.size();
    // The header byte carries only the final-block bit with block type zero; LEN and its ones'
    // complement then follow as whole bytes.
    out.push_back(last ? 1 : 0);
    put16(out, static_cast<std::uint16_t>(n));
    put16(out, static_cast<std::uint16_t>(~n & 0xFFFF));
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  return out;
}

// Offsets of the patchable fields inside each header.
struct FieldOffsets {
  std::size_t local;
  std::size_t central;
};

FieldOffsets offsets_of(ZipField field) {
  switch (field) {
    // The central header has an extra two-byte field before the ones the local header shares with
    // it, so each central offset is two more. For example, the crc follows 14 bytes locally
    // (signature, needed version, flags, method, time, date) and 16 centrally.
    case ZipField::crc: return {14, 16};
    case ZipField::compressed_size: return {18, 20};
    case ZipField::uncompressed_size: return {22, 24};
  }
  throw std::logic_error("unknown zip field");
}

}  // namespace

std::uint32_t zip_crc32(const std::string& data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones and inverting at the end makes empty data give 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

BuiltZip build_zip(const std::vector<ZipEntry>& entries, ZipEnd end) {
  BuiltZip zip;
  std::string central;
  std::vector<std::size_t> central_at;
  for (const auto& e : entries) {
    // A pre-made deflate stream is stored untouched and takes precedence over the deflate flag;
    // otherwise data is wrapped in stored blocks or kept as is.
    const std::string payload = e.inflated ? e.data : e.deflate ? deflate_stored(e.data) : e.data;
    const std::uint16_t method = e.deflate || e.inflated ? 8 : 0;
    const std::uint16_t flags = e.utf8_flag ? 0x0800 : 0;
    // The crc and uncompressed size describe the content, so with inflated they come from the
    // declared values, not from data.
    const std::uint32_t crc = e.inflated ? e.inflated->crc : zip_crc32(e.data);
    const auto size = static_cast<std::uint32_t>(e.inflated ? e.inflated->size : e.data.size());
    const std::uint16_t dos_time = 0;
    const std::uint16_t dos_date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    const std::size_t local = zip.bytes.size();

    put32(zip.bytes, 0x04034b50);
    put16(zip.bytes, version_needed);
    put16(zip.bytes, flags);
    put16(zip.bytes, method);
    put16(zip.bytes, dos_time);
    put16(zip.bytes, dos_date);
    put32(zip.bytes, crc);
    put32(zip.bytes, static_cast<std::uint32_t>(payload.size()));
    put32(zip.bytes, size);
    put16(zip.bytes, static_cast<std::uint16_t>(e.name.size()));
    put16(zip.bytes, 0);
    zip.bytes += e.name;
    zip.bytes += payload;

    central_at.push_back(central.size());
    const std::uint8_t host = e.unix_mode ? host_unix : host_dos;
    put32(central, 0x02014b50);
    // The host goes in the upper byte, so a Unix entry writes 0x0314 and a DOS entry 0x0014.
    put16(central, static_cast<std::uint16_t>((host << 8) | version_needed));
    put16(central, version_needed);
    put16(central, flags);
    put16(central, method);
    put16(central, dos_time);
    put16(central, dos_date);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(payload.size()));
    put32(central, size);
    put16(central, static_cast<std::uint16_t>(e.name.size()));
    put16(central, 0);  // extra field
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.unix_mode ? *e.unix_mode << 16 : 0);
    put32(central, static_cast<std::uint32_t>(local));
    central += e.name;
    // The central offset is unknown until every local record is written, so it starts as 0.
    zip.headers.push_back({local, 0});
  }
  const std::size_t central_start = zip.bytes.size();
  // Each central header's position is the start of the central directory plus its offset inside
  // the separate buffer.
  for (std::size_t i = 0; i < entries.size(); ++i) zip.headers[i].central = central_start + central_at[i];
  zip.bytes += central;

  const bool zip64 = end == ZipEnd::zip64;
  if (zip64) {
    const std::size_t end64_at = zip.bytes.size();
    put32(zip.bytes, 0x06064b50);
    put64(zip.bytes, 44);  // size of the rest of this record
    put16(zip.bytes, version_needed);
    put16(zip.bytes, 45);
    put32(zip.bytes, 0);
    put32(zip.bytes, 0);
    put64(zip.bytes, entries.size());
    put64(zip.bytes, entries.size());
    put64(zip.bytes, central.size());
    put64(zip.bytes, central_start);
    put32(zip.bytes, 0x07064b50);
    put32(zip.bytes, 0);
    put64(zip.bytes, end64_at);
    // The locator gives the 64-bit record's offset and a total of one disk.
    put32(zip.bytes, 1);
  }
  put32(zip.bytes, 0x06054b50);
  put16(zip.bytes, 0);
  put16(zip.bytes, 0);
  put16(zip.bytes, zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries.size()));
  put16(zip.bytes, zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries.size()));
  put32(zip.bytes, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
  put32(zip.bytes, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central_start));
  put16(zip.bytes, 0);
  return zip;
}

void patch_zip(BuiltZip& zip, std::size_t entry, ZipField field, std::uint32_t value) {
  const FieldOffsets at = offsets_of(field);
  // headers.at throws std::out_of_range for an entry index past the last built entry.
  set32(zip.bytes, zip.headers.at(entry).local + at.local, value);
  set32(zip.bytes, zip.headers.at(entry).central + at.central, value);
}

}  // namespace testing_support
