/*
 * Compares a downloaded file, or bytes hashed while they were written, against the size and
 * SHA-256 text of its manifest entry. check_file takes the size from stat and hashes only when the
 * size matches. Both paths end in check_digest, so every mismatch sentence is built in one place.
 */
#include "net/check_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "net/messages.h"

namespace net {
namespace {

std::unexpected<Error> mismatch(std::string what) {
  return std::unexpected(Error{fmt::format(msg::download_mismatch, what)});
}

}  // namespace

std::expected<void, Error> check_file(const std::filesystem::path& file, const manifest::FileEntry& entry) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(fsx::file_failure(fsx::path_error(errno, file)));
  // The empty digest passed on a wrong size is never compared, since check_digest tests the size
  // first.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A wrong size settles it without reading the file.
  if (size != entry.size) return check_digest(fsx::WrittenDigest{size, {}}, entry);
  auto digest = fsx::sha256_file(file);
  if (!digest) return std::unexpected(fsx::file_failure(digest.error()));
  return check_digest(fsx::WrittenDigest{size, std::move(*digest)}, entry);
}

std::expected<void, Error> check_digest(const fsx::WrittenDigest& written, const manifest::FileEntry& entry) {
  if (written.size != entry.size) return mismatch(fmt::format(msg::size_mismatch, written.size, entry.size));
  // Exact text: an upper-case expected digest never matches.
  if (written.sha256 != entry.sha256) return mismatch(fmt::format(msg::digest_mismatch, written.sha256, entry.sha256));
  return {};
}

}  // namespace net
