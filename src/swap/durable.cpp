/*
 * Low-level POSIX helpers for the swaps. They flush a folder's entries, or a whole file system,
 * through a descriptor opened on a folder. They claim a fresh folder by exclusive mkdir and check
 * that a name is a single path component. Failures come back as fsx::FileError values built from
 * errno.
 */
#include "swap/durable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "fsx/fsx.h"

namespace swap {
namespace {

// Opens a folder for flushing; the descriptor is closed by the caller.
std::expected<int, fsx::FileError> open_folder(const fs::path& folder) {
  // O_DIRECTORY makes the open fail for anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of child processes.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fsx::system_error(errno));
  return fd;
}

}  // namespace

std::expected<void, fsx::FileError> sync_folder(const fs::path& folder) {
  auto fd = open_folder(folder);
  if (!fd) return std::unexpected(fd.error());
  const int rc = ::fsync(*fd);
  // errno is saved before close, which may overwrite it.
  const int saved = errno;
  ::close(*fd);
  // Some file systems cannot flush a folder at all; that is no reason to stop an install.
  if (rc != 0 && saved != EINVAL && saved != ENOTSUP) return std::unexpected(fsx::system_error(saved));
  return {};
}

std::expected<void, fsx::FileError> sync_file_system(const fs::path& path) {
  auto fd = open_folder(path);
  if (!fd) return std::unexpected(fd.error());
  const int rc = ::syncfs(*fd);
  const int saved = errno;
  ::close(*fd);
  // Unlike sync_folder, every syncfs failure is reported.
  if (rc != 0) return std::unexpected(fsx::system_error(saved));
  return {};
}

std::expected<fs::path, fsx::FileError> claim_folder(const fs::path& parent, std::string_view base,
                                                    const fs::path& own_folder) {
  if (auto made = fsx::make_dirs(parent, own_folder); !made) return std::unexpected(made.error());
  for (unsigned n = 1;; ++n) {
    // n = 1 tries `base` itself and n = 2 gives "base-2"; mkdir fails with EEXIST on any existing
    // entry, link or file included, which makes the claim exclusive.
    const std::string name = n == 1 ? std::string(base) : fmt::format("{}-{}", base, n);
    const fs::path folder = parent / name;
    if (::mkdir(folder.c_str(), 0777) == 0) {
      // The parent is flushed so that the new entry survives a crash before its path is handed
      // out.
      if (auto synced = sync_folder(parent); !synced) return std::unexpected(synced.error());
      return folder;
    }
    // Any other error, or EEXIST still at n = 10000, ends the search.
    if (errno != EEXIST || n >= 10000) return std::unexpected(fsx::system_error(errno));
  }
}

bool is_plain_name(std::string_view name) {
  // Any "..", even inside a name as in "a..b", is refused; bytes 0x80 and above pass.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

}  // namespace swap
