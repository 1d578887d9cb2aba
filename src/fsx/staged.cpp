#include "fsx/staged.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "fsx/fsx.h"
#include "fsx/io.h"
#include "fsx/messages.h"

namespace fsx {

namespace {

std::expected<void, FileError> write_file_unflushed(const fs::path& file, std::string_view bytes) {
  auto fd = io::open_regular_for_write(file);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = io::write_all(*fd, bytes, file); !written) return written;
  return fd->close_checked(file);
}

}  // namespace

fs::path restore_sibling(const fs::path& target) { return temp_sibling(target, "zvt-restore-tmp"); }

std::expected<StagedFile, FileError> stage_restore(const fs::path& target, std::string_view bytes) {
  if (!is_in_wtf(target)) {
    return std::unexpected(FileError{std::make_error_code(std::errc::permission_denied), msg::restore_outside_wtf});
  }
  if (target.has_parent_path()) {
    if (auto made = io::create_folders(target.parent_path()); !made) return std::unexpected(made.error());
  }
  StagedFile staged{target, restore_sibling(target)};
  if (auto written = write_file_unflushed(staged.sibling, bytes); !written) return std::unexpected(written.error());
  return staged;
}

std::expected<void, FileError> commit_staged(const StagedFile& staged) {
  if (::rename(staged.sibling.c_str(), staged.target.c_str()) != 0) {
    return std::unexpected(path_error(errno, staged.target));
  }
  return {};
}

void discard_staged(const StagedFile& staged) { ::unlink(staged.sibling.c_str()); }

std::expected<void, FileError> write_unflushed(const fs::path& target, std::string_view bytes) {
  if (target.has_parent_path()) {
    if (auto made = io::create_folders(target.parent_path()); !made) return made;
  }
  return write_file_unflushed(target, bytes);
}

std::expected<void, FileError> flush_file_system(const fs::path& path) {
  io::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, path));
  if (::syncfs(fd.get()) != 0) return std::unexpected(path_error(errno, path));
  return {};
}

}  // namespace fsx
