#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sv/messages.h"
#include "sv/sv.h"
#include "util/utf8.h"

namespace sv {

namespace {

Error read_error(int errno_value, const std::filesystem::path& file) {
  return Error{fmt::format(msg::read_failed, std::strerror(errno_value), utf8::lossy(file.string()))};
}

}  // namespace

std::expected<std::string, Error> read_text_lossy(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(read_error(errno, file));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int e = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    return std::unexpected(read_error(e, file));
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(read_error(e, file));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  if (utf8::is_valid(bytes)) return bytes;
  return utf8::lossy(bytes);
}

}  // namespace sv
