#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sv/fast_utf8.h"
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
  // Read into the room the size promised, then whatever a still growing file added: the text
  // never takes twice the room it needs.
  std::size_t have = 0;
  char extra[16 * 1024];
  for (;;) {
    const bool in_room = have < bytes.size();
    const ssize_t n = in_room ? ::read(fd, bytes.data() + have, bytes.size() - have) : ::read(fd, extra, sizeof extra);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return std::unexpected(read_error(e, file));
    }
    if (n == 0) break;
    if (!in_room) bytes.append(extra, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  if (fast_utf8_valid(bytes)) return bytes;
  return utf8::lossy(bytes);
}

}  // namespace sv
