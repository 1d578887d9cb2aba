#include "fsx/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "fsx/fsx.h"

namespace fsx {

fs::path part_path(const fs::path& target) { return fs::path(target.string() + part_suffix); }

std::expected<void, FileError> PartFile::open() {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) return std::unexpected(path_error(errno, path_));
  return {};
}

std::expected<void, FileError> PartFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(path_error(errno, path_));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, FileError> PartFile::close(Flush flush) {
  const int fd = std::exchange(fd_, -1);
  if (flush == Flush::yes && ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    return std::unexpected(path_error(saved, path_));
  }
  if (::close(fd) != 0) return std::unexpected(path_error(errno, path_));
  return {};
}

void PartFile::close_quietly() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace fsx
