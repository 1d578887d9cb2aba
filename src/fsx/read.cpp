/*
 * Reads and hashes regular files in 64 KiB pieces. read_file and sha256_file first open the file
 * through io, which checks its type, then pass the open file to read_open or sha256_open. Both
 * loop over read_some until a short read marks the end.
 */
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/io.h"
#include "fsx/messages.h"
#include "fsx/sha256.h"

namespace fsx {

namespace {
constexpr std::size_t piece_size = 64 * 1024;
}

namespace io {

std::expected<std::string, FileError> read_open(OpenFile& in, std::uint64_t cap, const fs::path& file) {
  const auto too_large = [&] {
    return FileError{std::make_error_code(std::errc::file_too_large), fmt::format(msg::too_large, cap, file.string())};
  };
  // The size taken at open rejects an oversized file before any read; for example, cap 100 with
  // st_size 200 fails at once.
  if (in.size > cap) return std::unexpected(too_large());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(in.size));
  // The file may grow while it is read: the cap holds for what is actually read.
  std::vector<char> buffer(piece_size);
  for (;;) {
    auto got = read_some(in.fd, buffer.data(), buffer.size(), file);
    if (!got) return std::unexpected(got.error());
    bytes.append(buffer.data(), *got);
    if (bytes.size() > cap) return std::unexpected(too_large());
    // read_some returns fewer bytes than asked only at end of file, so a short piece ends the
    // loop. A file that is an exact multiple of 64 KiB ends with one zero-byte read.
    if (*got < buffer.size()) return bytes;
  }
}

std::expected<std::string, FileError> sha256_open(OpenFile& in, const fs::path& file) {
  Sha256 digest;
  std::vector<char> buffer(piece_size);
  for (;;) {
    auto got = read_some(in.fd, buffer.data(), buffer.size(), file);
    if (!got) return std::unexpected(got.error());
    digest.update(std::string_view(buffer.data(), *got));
    if (*got < buffer.size()) break;
  }
  return digest.finish_hex();
}

}  // namespace io

std::expected<std::string, FileError> read_file(const fs::path& file, std::uint64_t cap, Links links) {
  auto in = io::open_regular_for_read(file, links == Links::follow);
  if (!in) return std::unexpected(in.error());
  return io::read_open(*in, cap, file);
}

std::expected<std::string, FileError> sha256_file(const fs::path& file) {
  auto in = io::open_regular_for_read(file);
  if (!in) return std::unexpected(in.error());
  return io::sha256_open(*in, file);
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

std::string hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // The high nibble comes first: byte 0xa5 gives 'a' then '5'.
    text += digits[byte >> 4];
    text += digits[byte & 0x0f];
  }
  return text;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace fsx
