#pragma once

// Descriptor-level pieces shared by the helpers' source files (not part of the module's interface).

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "fsx/file_error.h"

namespace fsx {
struct Below;
}

namespace fsx::io {

namespace fs = std::filesystem;

// Owns one descriptor; closes it unless `close_checked` already did.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  // Gives up ownership (to a stream that closes it).
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the system's answer (a late write error can surface here).
  std::expected<void, FileError> close_checked(const fs::path& path);

 private:
  int fd_;
};

struct OpenFile {
  Fd fd;
  std::uint64_t size = 0;
};

// Opens a regular file for reading, links followed unless `follow` is false. Anything else (a
// folder, a FIFO, a device, a socket) is refused by its type, without being opened for reading.
std::expected<OpenFile, FileError> open_regular_for_read(const fs::path& path, bool follow = true);

// The same for the entry `name` of an open folder (`AT_FDCWD`: a path); `shown` is the path the
// error texts give.
std::expected<OpenFile, FileError> open_regular_at(int folder, const char* name, bool follow, const fs::path& shown);

// Creates or truncates a regular file for writing, never through a link at `path`.
std::expected<Fd, FileError> open_regular_for_write(const fs::path& path);
// The same for the entry `name` of an open folder, shown as `shown` in errors.
std::expected<Fd, FileError> open_regular_for_write_at(int folder, const char* name, const fs::path& shown);

// The rest of an open file, whole; fails when more than `cap` bytes are read.
std::expected<std::string, FileError> read_open(OpenFile& in, std::uint64_t cap, const fs::path& path);

// The SHA-256 of the rest of an open file, as 64 lower-case hex digits.
std::expected<std::string, FileError> sha256_open(OpenFile& in, const fs::path& path);

// The folder that holds a file below a folder, open as a handle that only names it: the folder by
// its path (links followed), then each part but the last, never through a link; with `make` the
// folder itself when missing and the missing parts are made on the way. A link met fails with
// ELOOP; a missing part fails with ENOENT, and an entry that is no folder with ENOTDIR.
std::expected<Fd, FileError> open_parent(const Below& file, bool make);

// Reads up to `size` bytes; fewer only at the end of the file.
std::expected<std::size_t, FileError> read_some(const Fd& fd, char* buffer, std::size_t size, const fs::path& path);

std::expected<void, FileError> write_all(const Fd& fd, std::string_view bytes, const fs::path& path);

// Flushes the file's data to the disk.
std::expected<void, FileError> sync(const Fd& fd, const fs::path& path);

// Flushes a folder, so that a rename inside it survives a crash.
std::expected<void, FileError> sync_folder(const fs::path& folder);

// Creates a folder and its missing parents without the WTF refusal.
std::expected<void, FileError> create_folders(const fs::path& folder);

FileError not_regular(const fs::path& path);

}  // namespace fsx::io
