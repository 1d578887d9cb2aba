/*
 * Reads the stored entry names straight from the zip's central directory, beside the zip reader.
 * find_directory looks for the end record in the file's last 22 + 65535 bytes, follows the zip64
 * locator when a field is saturated, and checks that the directory lies inside the file.
 * names_with_nul then walks the entries through a Cursor bounded to the directory, all through one
 * FilePieces so that small reads share larger file reads.
 */
#include "archive/central_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "archive/file_pieces.h"

namespace archive {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t central_size = 46;
constexpr std::size_t max_comment = 0xFFFF;

// Little-endian value of `bytes` bytes: {0x50, 0x4b, 0x05, 0x06} gives 0x06054b50.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Loops because FilePieces may return fewer bytes than asked for; a 0 means the offset reached the
// recorded size, so a file that is too short fails.
bool read_at(FilePieces& file, std::uint64_t offset, unsigned char* out, std::size_t size) {
  while (size > 0) {
    auto n = file.read_at(offset, std::span(reinterpret_cast<char*>(out), size));
    if (!n || *n == 0) return false;
    out += *n;
    offset += *n;
    size -= *n;
  }
  return true;
}

// Walks the directory front to back one field at a time, so a large directory is never held whole;
// the file is read a piece at a time below it.
class Cursor {
 public:
  Cursor(FilePieces& file, std::uint64_t offset, std::uint64_t end) : file_(file), offset_(offset), end_(end) {}

  bool take(std::size_t size, std::string& out) {
    // Compared as a remaining length, so a declared field length cannot run past the directory end
    // or overflow offset_ + size.
    if (size > end_ - offset_) return false;
    out.resize(size);
    if (!read_at(file_, offset_, reinterpret_cast<unsigned char*>(out.data()), size)) return false;
    offset_ += size;
    return true;
  }

 private:
  FilePieces& file_;
  std::uint64_t offset_;
  std::uint64_t end_;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::optional<Directory> find_directory(FilePieces& file) {
  const std::uint64_t file_size = file.size();
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_size + max_comment));
  if (tail_size < end_size) return std::nullopt;
  std::basic_string<unsigned char> tail(tail_size, 0);
  const std::uint64_t tail_start = file_size - tail_size;
  if (!read_at(file, tail_start, tail.data(), tail_size)) return std::nullopt;
  // Scans backward from the last place a 22-byte record fits, so the end record nearest the file's
  // end is tried first. A candidate whose comment length would run past the tail is skipped.
  for (std::size_t at = tail_size - end_size + 1; at-- > 0;) {
    const unsigned char* p = tail.data() + at;
    if (le(p, 4) != end_signature || at + end_size + le(p + 20, 2) > tail_size) continue;
    Directory dir{le(p + 10, 2), le(p + 16, 4), le(p + 12, 4)};
    // A field at its 16- or 32-bit maximum means the real values are in the zip64 end record,
    // which is reached through the locator 20 bytes before this record.
    if (dir.entries == 0xFFFF || dir.offset == 0xFFFFFFFF || dir.size == 0xFFFFFFFF) {
      const std::uint64_t end_at = tail_start + at;
      if (end_at < zip64_locator_size) return std::nullopt;
      unsigned char locator[zip64_locator_size];
      if (!read_at(file, end_at - zip64_locator_size, locator, sizeof locator)) return std::nullopt;
      if (le(locator, 4) != zip64_locator_signature) return std::nullopt;
      unsigned char end64[zip64_end_size];
      if (!read_at(file, le(locator + 8, 8), end64, sizeof end64)) return std::nullopt;
      if (le(end64, 4) != zip64_end_signature) return std::nullopt;
      dir = {le(end64 + 32, 8), le(end64 + 48, 8), le(end64 + 40, 8)};
    }
    // Written as size > file_size - offset so that the sum cannot wrap around.
    if (dir.offset > file_size || dir.size > file_size - dir.offset) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> names_with_nul(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) return std::nullopt;
  FilePieces file(fd, static_cast<std::uint64_t>(info.st_size));
  const auto dir = find_directory(file);
  if (!dir) return std::nullopt;
  Cursor cursor(file, dir->offset, dir->offset + dir->size);
  std::vector<std::string> result;
  std::string header;
  std::string name;
  std::string skipped;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    if (!cursor.take(central_size, header)) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    if (le(p, 4) != central_signature) return std::nullopt;
    // The name, extra and comment lengths sit at offsets 28, 30 and 32 of the fixed 46-byte
    // header. The extra field and comment are read and dropped to reach the next header.
    if (!cursor.take(le(p + 28, 2), name)) return std::nullopt;
    if (!cursor.take(le(p + 30, 2) + le(p + 32, 2), skipped)) return std::nullopt;
    // A name is kept only when it holds a NUL; otherwise its slot is empty, so indexes still
    // follow directory order.
    result.push_back(name.find('\0') != std::string::npos ? name : std::string());
  }
  return result;
}

// Shows each NUL as a backslash followed by 0, so a stored name a, NUL, b prints as a\0b in a
// refusal.
std::string visible_nul(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    if (c == '\0') shown += "\\0";
    else shown += c;
  }
  return shown;
}

}  // namespace archive
