/*
 * Writes files without flushing them, and flushes a whole file system with one `syncfs` call.
 * `write_unflushed` makes any missing parent folders before the helper opens, writes and closes
 * the file; `flush_file_system` then makes the earlier writes durable together, so it must be
 * called after them.
 */
#include "fsx/staged.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsx/fsx.h"
#include "fsx/io.h"

namespace fsx {

namespace {

std::expected<void, FileError> write_file_unflushed(const fs::path& file, std::string_view bytes) {
  auto fd = io::open_regular_for_write(file);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = io::write_all(*fd, bytes, file); !written) return written;
  return fd->close_checked(file);
}

}  // namespace

std::expected<void, FileError> write_unflushed(const fs::path& target, std::string_view bytes) {
  if (target.has_parent_path()) {
    if (auto made = io::create_folders(target.parent_path()); !made) return made;
  }
  return write_file_unflushed(target, bytes);
}

std::expected<void, FileError> flush_file_system(const fs::path& path) {
  // O_DIRECTORY makes a `path` that is not a folder fail here with an error.
  io::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, path));
  if (::syncfs(fd.get()) != 0) return std::unexpected(path_error(errno, path));
  return {};
}

}  // namespace fsx
