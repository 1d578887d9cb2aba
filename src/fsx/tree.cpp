#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsx/fsx.h"
#include "fsx/io.h"

namespace fsx {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Takes the descriptor of an open folder; the stream owns it from then on.
std::expected<Dir, FileError> open_stream(io::Fd fd, const fs::path& shown) {
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return std::unexpected(path_error(errno, shown));
  (void)fd.release();
  return Dir(dir);
}

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The next entry other than "." and ".."; nullptr at the end.
std::expected<dirent*, FileError> next_entry(DIR* dir, const fs::path& shown) {
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(path_error(errno, shown));
      return nullptr;
    }
    if (!is_dot_entry(entry->d_name)) return entry;
  }
}

// Opens a child folder by name, refusing a link that was put in its place.
std::expected<io::Fd, FileError> open_child_folder(int parent, const char* name, const fs::path& shown) {
  io::Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, shown));
  return fd;
}

// Calls `visit(parent, name, child, st)` for each entry of an open folder, with the entry's own
// status (a link is not followed), and stops at the first error. `parent` is the folder's
// descriptor, `child` the entry's path as shown in errors.
template <class Visit>
std::expected<void, FileError> each_entry(io::Fd folder, const fs::path& shown, Visit visit) {
  auto dir = open_stream(std::move(folder), shown);
  if (!dir) return std::unexpected(dir.error());
  const int parent = ::dirfd(dir->get());
  for (;;) {
    auto entry = next_entry(dir->get(), shown);
    if (!entry) return std::unexpected(entry.error());
    if (*entry == nullptr) return {};
    const char* name = (*entry)->d_name;
    const fs::path child = shown / name;
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(path_error(errno, child));
    if (auto visited = visit(parent, name, child, st); !visited) return visited;
  }
}

// Removes everything inside an open folder. Names are resolved relative to the folder's own
// descriptor and links are unlinked, never entered, so nothing outside the tree is touched.
std::expected<void, FileError> empty_folder(io::Fd folder, const fs::path& shown) {
  auto remove = [](int parent, const char* name, const fs::path& child,
                   const struct stat& st) -> std::expected<void, FileError> {
    int flags = 0;
    if (S_ISDIR(st.st_mode)) {
      auto sub = open_child_folder(parent, name, child);
      if (!sub) return std::unexpected(sub.error());
      if (auto emptied = empty_folder(std::move(*sub), child); !emptied) return emptied;
      flags = AT_REMOVEDIR;
    }
    if (::unlinkat(parent, name, flags) != 0) return std::unexpected(path_error(errno, child));
    return {};
  };
  return each_entry(std::move(folder), shown, remove);
}

using Components = std::vector<std::string>;

std::expected<void, FileError> walk(io::Fd folder, const fs::path& shown, Components& prefix,
                                    std::vector<Components>& files) {
  auto visit = [&](int parent, const char* name, const fs::path& child,
                   const struct stat& st) -> std::expected<void, FileError> {
    if (S_ISDIR(st.st_mode)) {
      auto sub = open_child_folder(parent, name, child);
      if (!sub) return std::unexpected(sub.error());
      prefix.emplace_back(name);
      auto walked = walk(std::move(*sub), child, prefix, files);
      prefix.pop_back();
      if (!walked) return walked;
    } else if (S_ISREG(st.st_mode)) {
      Components file = prefix;
      file.emplace_back(name);
      files.push_back(std::move(file));
    }
    // Links are neither listed nor entered; FIFOs, sockets and devices are no files to copy or
    // hash (reading a FIFO would wait forever).
    return {};
  };
  return each_entry(std::move(folder), shown, visit);
}

bool same_file(const struct stat& a, const fs::path& other) {
  struct stat st {};
  return ::stat(other.c_str(), &st) == 0 && st.st_dev == a.st_dev && st.st_ino == a.st_ino;
}

}  // namespace

std::expected<void, FileError> make_dirs(const fs::path& folder, const fs::path& own_folder) {
  if (auto refused = refuse_wtf(folder, own_folder); !refused) return refused;
  return io::create_folders(folder);
}

std::expected<void, FileError> remove_tree(const fs::path& path, const fs::path& own_folder) {
  if (auto refused = refuse_wtf(path, own_folder); !refused) return refused;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return std::unexpected(path_error(errno, path));
  }
  struct stat self {};
  if (::lstat(path.c_str(), &self) != 0) return std::unexpected(path_error(errno, path));
  if (S_ISLNK(self.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(path_error(errno, path));
    return {};
  }
  if (!S_ISDIR(self.st_mode)) return std::unexpected(path_error(ENOTDIR, path));
  io::Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(path_error(errno, path));
  if (auto emptied = empty_folder(std::move(folder), path); !emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return std::unexpected(path_error(errno, path));
  return {};
}

std::expected<void, FileError> move_path(const fs::path& source, const fs::path& destination,
                                         const fs::path& own_folder) {
  if (auto refused = refuse_wtf(source, own_folder); !refused) return refused;
  if (auto refused = refuse_wtf(destination, own_folder); !refused) return refused;
  if (::rename(source.c_str(), destination.c_str()) != 0) return std::unexpected(path_error(errno, source));
  return {};
}

namespace {

enum class Flush { each_file, caller };

std::expected<void, FileError> copy_one(const fs::path& source, const fs::path& destination, Flush flush,
                                        const fs::path& own_folder) {
  if (auto refused = refuse_wtf(destination, own_folder); !refused) return refused;
  if (destination.has_parent_path()) {
    if (auto made = make_dirs(destination.parent_path(), own_folder); !made) return made;
  }
  auto in = io::open_regular_for_read(source);
  if (!in) return std::unexpected(in.error());
  struct stat st {};
  if (::fstat(in->fd.get(), &st) != 0) return std::unexpected(path_error(errno, source));
  // Truncating the destination would empty a source that is the same file.
  if (same_file(st, destination)) return {};
  auto out = io::open_regular_for_write(destination);
  if (!out) return std::unexpected(out.error());
  // Streamed in pieces: crash dumps and logs can be large.
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto got = io::read_some(in->fd, buffer.data(), buffer.size(), source);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    if (auto written = io::write_all(*out, std::string_view(buffer.data(), *got), destination); !written) {
      return written;
    }
  }
  if (flush == Flush::each_file) {
    if (auto synced = io::sync(*out, destination); !synced) return synced;
  }
  return out->close_checked(destination);
}

// Flushes everything written on the file system that holds `folder`.
std::expected<void, FileError> sync_file_system_of(const fs::path& folder) {
  io::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, folder));
  if (::syncfs(fd.get()) != 0) return std::unexpected(path_error(errno, folder));
  return {};
}

}  // namespace

std::expected<void, FileError> copy_file(const fs::path& source, const fs::path& destination,
                                         const fs::path& own_folder) {
  return copy_one(source, destination, Flush::each_file, own_folder);
}

std::expected<std::uint64_t, FileError> copy_tree(const fs::path& source, const fs::path& destination,
                                                  const fs::path& own_folder) {
  auto files = list_tree(source);
  if (!files) return std::unexpected(files.error());
  std::uint64_t copied = 0;
  // One flush of the whole file system at the end costs far less than one per file (a backup of
  // a few thousand files spent most of its time in per-file flushes) and leaves the same on disk.
  for (const auto& relative : *files) {
    if (auto done = copy_one(source / relative, destination / relative, Flush::caller, own_folder); !done) {
      return std::unexpected(done.error());
    }
    ++copied;
  }
  if (copied > 0) {
    if (auto synced = sync_file_system_of(destination); !synced) return std::unexpected(synced.error());
  }
  return copied;
}

std::expected<std::vector<fs::path>, FileError> list_tree(const fs::path& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<fs::path>{};
    return std::unexpected(path_error(errno, root));
  }
  if (!S_ISDIR(st.st_mode)) return std::vector<fs::path>{};
  io::Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(path_error(errno, root));
  std::vector<Components> files;
  Components prefix;
  if (auto walked = walk(std::move(folder), root, prefix, files); !walked) return std::unexpected(walked.error());
  // Component by component, each by its bytes: "a/b.xml" before "a.xml", whatever the separator.
  std::sort(files.begin(), files.end());
  std::vector<fs::path> listed;
  listed.reserve(files.size());
  for (const auto& components : files) {
    fs::path relative;
    for (const auto& component : components) relative /= component;
    listed.push_back(std::move(relative));
  }
  return listed;
}

}  // namespace fsx
