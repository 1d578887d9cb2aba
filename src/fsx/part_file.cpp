/*
 * Writes a download's part file through an owned descriptor. Each written piece is fed into a
 * running SHA-256 and byte count, so finish_digest needs no second read. close can fsync before
 * closing.
 */
#include "fsx/part_file.h"

#include <fcntl.h>

#include <cerrno>
#include <utility>

#include "fsx/fsx.h"

namespace fsx {

fs::path part_path(const fs::path& target) { return fs::path(target.string() + part_suffix); }

std::expected<void, FileError> PartFile::open() {
  fd_ = io::Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd_.get() < 0) return std::unexpected(path_error(errno, path_));
  return {};
}

std::expected<void, FileError> PartFile::write(std::string_view bytes) {
  // The digest and size are updated only after the whole piece is written, so a failed write
  // leaves them at the last complete piece.
  if (auto written = io::write_all(fd_, bytes, path_); !written) return written;
  digest_.update(bytes);
  size_ += bytes.size();
  return {};
}

WrittenDigest PartFile::finish_digest() { return WrittenDigest{std::exchange(size_, 0), digest_.finish_hex()}; }

std::expected<void, FileError> PartFile::close(Flush flush) {
  if (flush == Flush::yes) {
    if (auto synced = io::sync(fd_, path_); !synced) {
      // When the sync fails, the descriptor is dropped without checking close, so the caller sees
      // the sync error.
      close_quietly();
      return synced;
    }
  }
  return fd_.close_checked(path_);
}

void PartFile::close_quietly() { fd_ = io::Fd(); }

}  // namespace fsx
