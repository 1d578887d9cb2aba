#include "fsx/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/messages.h"

namespace fsx::io {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<void, FileError> Fd::close_checked(const fs::path& path) {
  // The descriptor is gone whatever close answers; retrying could close someone else's.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return std::unexpected(path_error(errno, path));
  return {};
}

FileError not_regular(const fs::path& path) {
  return FileError{std::make_error_code(std::errc::invalid_argument), fmt::format(msg::not_regular, path.string())};
}

std::expected<OpenFile, FileError> open_regular_at(int folder, const char* name, bool follow, const fs::path& shown) {
  // A handle that only names the file: opening a device or a FIFO for reading can act on it (a
  // terminal can become the controlling one, a FIFO wakes a waiting writer), so its type is known
  // before anything is opened for reading.
  Fd handle(::openat(folder, name, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  if (handle.get() < 0) return std::unexpected(path_error(errno, shown));
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return std::unexpected(path_error(errno, shown));
  if (S_ISDIR(st.st_mode)) return std::unexpected(path_error(EISDIR, shown));
  // With O_NOFOLLOW the handle names the link itself, where an open for reading fails.
  if (S_ISLNK(st.st_mode)) return std::unexpected(path_error(ELOOP, shown));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(shown));
  // Reopened through the handle, so that the file read is the one just checked, whatever has
  // been put at the path since.
  const std::string reopen = fmt::format("/proc/self/fd/{}", handle.get());
  Fd fd(::open(reopen.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, shown));
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<OpenFile, FileError> open_regular_for_read(const fs::path& path, bool follow) {
  return open_regular_at(AT_FDCWD, path.c_str(), follow, path);
}

std::expected<Fd, FileError> open_regular_for_write_at(int folder, const char* name, const fs::path& shown) {
  // O_NOFOLLOW: a link planted at the name fails the open (ELOOP) instead of redirecting the write.
  // O_NONBLOCK: a FIFO without a reader fails instead of hanging.
  Fd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd.get() < 0) return std::unexpected(path_error(errno, shown));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(path_error(errno, shown));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(shown));
  return fd;
}

std::expected<Fd, FileError> open_regular_for_write(const fs::path& path) {
  return open_regular_for_write_at(AT_FDCWD, path.c_str(), path);
}

std::expected<std::size_t, FileError> read_some(const Fd& fd, char* buffer, std::size_t size, const fs::path& path) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd.get(), buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(path_error(errno, path));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, FileError> write_all(const Fd& fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(path_error(errno, path));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, FileError> sync(const Fd& fd, const fs::path& path) {
  if (::fsync(fd.get()) != 0) return std::unexpected(path_error(errno, path));
  return {};
}

std::expected<void, FileError> sync_folder(const fs::path& folder) {
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  Fd fd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, where));
  // Some file systems cannot sync a folder (EINVAL); the rename is then as durable as they allow.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return std::unexpected(path_error(errno, where));
  return {};
}

std::expected<void, FileError> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(path_error(ec, folder));
  return {};
}

}  // namespace fsx::io
