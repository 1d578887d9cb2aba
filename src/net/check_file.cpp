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
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // A wrong size settles it without reading the file.
  if (size != entry.size) return mismatch(fmt::format(msg::size_mismatch, size, entry.size));
  auto digest = fsx::sha256_file(file);
  if (!digest) return std::unexpected(fsx::file_failure(digest.error()));
  // Exact text: an upper-case expected digest never matches.
  if (*digest != entry.sha256) return mismatch(fmt::format(msg::digest_mismatch, *digest, entry.sha256));
  return {};
}

}  // namespace net
