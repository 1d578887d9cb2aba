#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fsx/below.h"
#include "fsx/fsx.h"
#include "fsx/io.h"
#include "fsx/messages.h"
#include "util/text.h"

namespace fsx {

namespace {

// What a walk does with an entry: folders are entered, regular files listed or copied, and
// anything else (a link, a FIFO, a socket, a device) is neither entered nor read, only removed.
enum class Kind { folder, file, other };

struct Entry {
  std::string name;
  Kind kind;
};

// Which folder an open descriptor is: a folder reached again through ".." must be the one the
// walk came down from.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// The steps below give the system's error number alone: the path of an entry deep in a tree is
// long, so a walk makes it only for the error it reports, never at each step.
constexpr int moved = -1;  // a folder met on the way back up is not the one the walk came from

FileError step_error(int error, const fs::path& shown) {
  if (error == moved) {
    return FileError{std::make_error_code(std::errc::resource_unavailable_try_again),
                     fmt::format(msg::moved_while_walked, shown.string())};
  }
  return path_error(error, shown);
}

std::expected<Identity, int> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  return Identity{st.st_dev, st.st_ino};
}

// Opens a child folder by name, refusing a link that was put in its place.
std::expected<std::pair<io::Fd, Identity>, int> open_child_folder(int parent, const char* name) {
  io::Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  auto id = identity_of(fd.get());
  if (!id) return std::unexpected(id.error());
  return std::pair{std::move(fd), *id};
}

// The folder above an open one, which must be `expected`: a folder moved elsewhere while it was
// walked would lead the walk back up into another tree.
std::expected<io::Fd, int> open_parent_folder(int folder, const Identity& expected) {
  io::Fd up(::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (up.get() < 0) return std::unexpected(errno);
  auto id = identity_of(up.get());
  if (!id) return std::unexpected(id.error());
  if (*id != expected) return std::unexpected(moved);
  return up;
}

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A depth-first walk below a root folder, in name order, that keeps one folder open however deep
// it goes: it enters a child with `openat` (never through a link) and comes back up through "..",
// checking that it arrives where it came from. Paths deeper than the system accepts in one call
// are walked all the same; a path is only made for an error text. Each folder's entries are read
// once, when it is entered, and kept until the walk leaves it.
class Walk {
 public:
  Walk(io::Fd root, fs::path root_path) : folder_(std::move(root)), root_(std::move(root_path)) {}

  // Reads the root's entries; call once before the rest.
  std::expected<void, FileError> start() {
    auto id = identity_of(folder_.get());
    if (!id) return std::unexpected(step_error(id.error(), root_));
    auto entries = read_entries();
    if (!entries) return std::unexpected(entries.error());
    levels_.push_back(Level{*id, std::move(*entries), 0, 0, false});
    return {};
  }

  int folder() const { return folder_.get(); }
  // 0 at the root.
  std::size_t depth() const { return levels_.size() - 1; }
  // The current folder below the root, "/"-separated; empty at the root.
  const std::string& relative() const { return relative_; }
  // Whether a folder between the root and the current folder, that one included, is named WTF.
  bool below_wtf_name() const { return levels_.back().wtf; }

  // The next entry of the current folder; nullptr once every one was given.
  const Entry* next() {
    Level& level = levels_.back();
    if (level.next == level.entries.size()) return nullptr;
    return &level.entries[level.next++];
  }

  // Makes the folder `entry` names the current one.
  std::expected<void, FileError> enter(const Entry& entry) {
    const std::string name = entry.name;  // `entry` lives in a level that may move
    auto child = open_child_folder(folder_.get(), name.c_str());
    if (!child) return std::unexpected(step_error(child.error(), shown(name)));
    const std::size_t before = relative_.size();
    if (!relative_.empty()) relative_ += '/';
    relative_ += name;
    folder_ = std::move(child->first);
    auto entries = read_entries();
    if (!entries) return std::unexpected(entries.error());
    const bool wtf = levels_.back().wtf || text::ascii_iequals(name, "WTF");
    levels_.push_back(Level{child->second, std::move(*entries), 0, before, wtf});
    return {};
  }

  // Makes the parent folder the current one again; not at the root.
  std::expected<void, FileError> leave() {
    const std::size_t parent_size = levels_.back().relative_size;
    auto up = open_parent_folder(folder_.get(), levels_[levels_.size() - 2].id);
    if (!up) return std::unexpected(step_error(up.error(), shown_prefix(parent_size, {})));
    folder_ = std::move(*up);
    relative_.resize(parent_size);
    levels_.pop_back();
    return {};
  }

  // The part of `relative()` naming the folder at `level` (1 to `depth()`), and all of it up to
  // that folder.
  std::string_view name_at(std::size_t level) const {
    const std::size_t start = levels_[level].relative_size + (level > 1 ? 1 : 0);
    return std::string_view(relative_).substr(start, end_of(level) - start);
  }
  std::string_view relative_to(std::size_t level) const { return std::string_view(relative_).substr(0, end_of(level)); }

  // The path of an entry of the current folder (or of the folder itself), for error texts.
  fs::path shown(std::string_view name = {}) const { return shown_prefix(relative_.size(), name); }

 private:
  struct Level {
    Identity id;
    std::vector<Entry> entries;  // sorted by name bytes
    std::size_t next = 0;
    std::size_t relative_size = 0;  // of `relative_` before this folder's name was added
    bool wtf = false;
  };

  std::size_t end_of(std::size_t level) const {
    return level + 1 < levels_.size() ? levels_[level + 1].relative_size : relative_.size();
  }

  fs::path shown_prefix(std::size_t size, std::string_view name) const {
    fs::path out = root_;
    if (size > 0) out /= std::string_view(relative_).substr(0, size);
    if (!name.empty()) out /= name;
    return out;
  }

  // Every entry of the current folder but "." and "..", with its own type (a link is not
  // followed), sorted by name bytes. Read straight from the descriptor into one buffer for the
  // whole walk: no stream, no descriptor and no buffer per folder.
  std::expected<std::vector<Entry>, FileError> read_entries() {
    if (buffer_.empty()) buffer_.resize(32 * 1024);
    std::vector<Entry> entries;
    for (;;) {
      const ssize_t got = ::getdents64(folder_.get(), buffer_.data(), buffer_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(path_error(errno, shown()));
      }
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_.data() + at);
        at += entry->d_reclen;
        if (is_dot_entry(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(folder_.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return std::unexpected(path_error(errno, shown(entry->d_name)));
        }
        const Kind kind = S_ISDIR(st.st_mode) ? Kind::folder : S_ISREG(st.st_mode) ? Kind::file : Kind::other;
        entries.push_back(Entry{entry->d_name, kind});
      }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

  io::Fd folder_;
  fs::path root_;
  std::string relative_;
  std::vector<Level> levels_;
  std::vector<char> buffer_;
};

// Walks every entry below the root: `visit(entry)` for each one that is no folder, in the current
// folder; `left(name)` once a folder's entries are done and the walk is back in its parent. A
// folder's entries come where its name sorts among its siblings, so files come in the order of
// their paths compared component by component.
template <class Visit, class Left>
std::expected<void, FileError> each_entry(Walk& walk, Visit visit, Left left) {
  if (auto started = walk.start(); !started) return started;
  for (;;) {
    const Entry* entry = walk.next();
    if (entry == nullptr) {
      if (walk.depth() == 0) return {};
      const std::string name(walk.name_at(walk.depth()));
      if (auto up = walk.leave(); !up) return up;
      if (auto done = left(name); !done) return done;
    } else if (entry->kind == Kind::folder) {
      if (auto entered = walk.enter(*entry); !entered) return entered;
    } else if (auto visited = visit(*entry); !visited) {
      return visited;
    }
  }
}

std::expected<void, FileError> nothing_to_do(const std::string&) { return {}; }

// The root of a walk, opened by its path with links followed (only links met inside are not);
// nothing when it is missing or no folder.
std::expected<std::optional<io::Fd>, FileError> open_root(const fs::path& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::unexpected(path_error(errno, root));
  }
  if (!S_ISDIR(st.st_mode)) return std::nullopt;
  io::Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(path_error(errno, root));
  return std::optional<io::Fd>(std::move(folder));
}

// Removes everything inside an open folder. Names are resolved relative to the folders' own
// descriptors and links are unlinked, never entered, so nothing outside the tree is touched.
std::expected<void, FileError> empty_folder(io::Fd folder, const fs::path& shown) {
  Walk walk(std::move(folder), shown);
  auto remove = [&](const Entry& entry) -> std::expected<void, FileError> {
    if (::unlinkat(walk.folder(), entry.name.c_str(), 0) != 0) {
      return std::unexpected(path_error(errno, walk.shown(entry.name)));
    }
    return {};
  };
  auto remove_left = [&](const std::string& name) -> std::expected<void, FileError> {
    if (::unlinkat(walk.folder(), name.c_str(), AT_REMOVEDIR) != 0) {
      return std::unexpected(path_error(errno, walk.shown(name)));
    }
    return {};
  };
  return each_entry(walk, remove, remove_left);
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

// Streamed in pieces through one buffer: crash dumps and logs can be large.
std::expected<void, FileError> stream(io::OpenFile& in, const io::Fd& out, std::vector<char>& buffer,
                                      const fs::path& source, const fs::path& destination) {
  if (buffer.empty()) buffer.resize(64 * 1024);
  for (;;) {
    auto got = io::read_some(in.fd, buffer.data(), buffer.size(), source);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};
    if (auto written = io::write_all(out, std::string_view(buffer.data(), *got), destination); !written) {
      return written;
    }
  }
}

// Copies the file `open_source` opens (shown as `source`) to a destination given by its path, and
// flushes it to the disk.
template <class OpenSource>
std::expected<void, FileError> copy_one(OpenSource open_source, const fs::path& source, const fs::path& destination,
                                        const fs::path& own_folder) {
  if (auto refused = refuse_wtf(destination, own_folder); !refused) return refused;
  if (destination.has_parent_path()) {
    if (auto made = make_dirs(destination.parent_path(), own_folder); !made) return made;
  }
  auto in = open_source();
  if (!in) return std::unexpected(in.error());
  struct stat st {};
  if (::fstat(in->fd.get(), &st) != 0) return std::unexpected(path_error(errno, source));
  // Truncating the destination would empty a source that is the same file.
  if (same_file(st, destination)) return {};
  auto out = io::open_regular_for_write(destination);
  if (!out) return std::unexpected(out.error());
  std::vector<char> buffer;
  if (auto copied = stream(*in, *out, buffer, source, destination); !copied) return copied;
  if (auto synced = io::sync(*out, destination); !synced) return synced;
  return out->close_checked(destination);
}

// Flushes everything written on the file system that holds `folder`.
std::expected<void, FileError> sync_file_system_of(const fs::path& folder) {
  io::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(path_error(errno, folder));
  if (::syncfs(fd.get()) != 0) return std::unexpected(path_error(errno, folder));
  return {};
}

// The destination side of a tree copy, following the walk of the source: a folder is made and
// opened only when a file goes into it (an empty source folder makes none), one folder open at a
// time, never through a link below the destination itself.
class CopyTarget {
 public:
  CopyTarget(const fs::path& root, const fs::path& own_folder) : root_(root), own_folder_(own_folder) {}

  // The open destination folder of the walk's current folder, made on the way when missing.
  std::expected<int, FileError> folder_for(const Walk& walk) {
    if (ids_.empty()) {
      if (auto made = make_dirs(root_, own_folder_); !made) return std::unexpected(made.error());
      io::Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (root.get() < 0) return std::unexpected(path_error(errno, root_));
      auto id = identity_of(root.get());
      if (!id) return std::unexpected(step_error(id.error(), root_));
      folder_ = std::move(root);
      ids_.push_back(*id);
    }
    while (ids_.size() <= walk.depth()) {
      const std::string name(walk.name_at(ids_.size()));
      const auto shown = [&] { return shown_at(walk, ids_.size()); };
      if (::mkdirat(folder_.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(path_error(errno, shown()));
      }
      auto child = open_child_folder(folder_.get(), name.c_str());
      if (!child) return std::unexpected(step_error(child.error(), shown()));
      folder_ = std::move(child->first);
      ids_.push_back(child->second);
    }
    return folder_.get();
  }

  // Follows the walk back up to its current folder.
  std::expected<void, FileError> left(const Walk& walk) {
    while (ids_.size() > walk.depth() + 1) {
      auto up = open_parent_folder(folder_.get(), ids_[ids_.size() - 2]);
      if (!up) return std::unexpected(step_error(up.error(), shown_at(walk, ids_.size() - 2)));
      folder_ = std::move(*up);
      ids_.pop_back();
    }
    return {};
  }

  fs::path shown(const Walk& walk, std::string_view name) const {
    fs::path out = root_;
    if (!walk.relative().empty()) out /= walk.relative();
    return out / name;
  }

 private:
  // The destination folder matching the walk's folder at `level`.
  fs::path shown_at(const Walk& walk, std::size_t level) const {
    return level == 0 ? root_ : root_ / walk.relative_to(level);
  }

  const fs::path& root_;
  const fs::path& own_folder_;
  io::Fd folder_;
  std::vector<Identity> ids_;  // of the open folder and those above it, the destination first
};

// One file of a tree copy, from the walk's current folder into the destination's matching one.
std::expected<void, FileError> copy_entry(const Walk& walk, const Entry& entry, CopyTarget& target,
                                          std::vector<char>& buffer) {
  const fs::path source = walk.shown(entry.name);
  auto folder = target.folder_for(walk);
  if (!folder) return std::unexpected(folder.error());
  auto in = io::open_regular_at(walk.folder(), entry.name.c_str(), false, source);
  if (!in) return std::unexpected(in.error());
  struct stat st {};
  if (::fstat(in->fd.get(), &st) != 0) return std::unexpected(path_error(errno, source));
  // Truncating the destination would empty a source that is the same file.
  struct stat there {};
  if (::fstatat(*folder, entry.name.c_str(), &there, 0) == 0 && there.st_dev == st.st_dev &&
      there.st_ino == st.st_ino) {
    return {};
  }
  const fs::path destination = target.shown(walk, entry.name);
  auto out = io::open_regular_for_write_at(*folder, entry.name.c_str(), destination);
  if (!out) return std::unexpected(out.error());
  if (auto copied = stream(*in, *out, buffer, source, destination); !copied) return copied;
  return out->close_checked(destination);
}

}  // namespace

std::expected<void, FileError> copy_file(const fs::path& source, const fs::path& destination,
                                         const fs::path& own_folder) {
  return copy_one([&] { return io::open_regular_for_read(source); }, source, destination, own_folder);
}

std::expected<void, FileError> copy_file_below(const fs::path& root, std::string_view relative,
                                               const fs::path& destination, const fs::path& own_folder) {
  const fs::path source = root / relative;
  auto open_source = [&]() -> std::expected<io::OpenFile, FileError> {
    const auto file = below(root, relative);
    if (!file) return std::unexpected(path_error(EINVAL, source));
    auto folder = io::open_parent(*file, false);
    if (!folder) return std::unexpected(folder.error());
    return io::open_regular_at(folder->get(), file->parts.back().c_str(), false, source);
  };
  return copy_one(open_source, source, destination, own_folder);
}

std::expected<std::uint64_t, FileError> copy_tree(const fs::path& source, const fs::path& destination,
                                                  const fs::path& own_folder) {
  auto root = open_root(source);
  if (!root) return std::unexpected(root.error());
  if (!*root) return 0;
  Walk walk(std::move(**root), source);
  CopyTarget target(destination, own_folder);
  // Judged once for the destination; below it only the names the walk meets can add a WTF folder.
  const bool destination_in_wtf = is_in_wtf(destination, own_folder);
  std::vector<char> buffer;
  std::uint64_t copied = 0;
  auto copy = [&](const Entry& entry) -> std::expected<void, FileError> {
    if (entry.kind != Kind::file) return {};
    if (destination_in_wtf || walk.below_wtf_name() || text::ascii_iequals(entry.name, "WTF")) {
      if (auto refused = refuse_wtf(target.shown(walk, entry.name), own_folder); !refused) return refused;
    }
    if (auto done = copy_entry(walk, entry, target, buffer); !done) return done;
    ++copied;
    return {};
  };
  auto left = [&](const std::string&) { return target.left(walk); };
  if (auto walked = each_entry(walk, copy, left); !walked) return std::unexpected(walked.error());
  // One flush of the whole file system at the end costs far less than one per file (a backup of
  // a few thousand files spent most of its time in per-file flushes) and leaves the same on disk.
  if (copied > 0) {
    if (auto synced = sync_file_system_of(destination); !synced) return std::unexpected(synced.error());
  }
  return copied;
}

std::expected<std::vector<std::string>, FileError> list_tree(const fs::path& root, const TreeTest& keep) {
  auto folder = open_root(root);
  if (!folder) return std::unexpected(folder.error());
  std::vector<std::string> listed;
  if (!*folder) return listed;
  Walk walk(std::move(**folder), root);
  auto list = [&](const Entry& entry) -> std::expected<void, FileError> {
    // Links are neither listed nor entered; FIFOs, sockets and devices are no files to copy or
    // hash (reading a FIFO would wait forever).
    if (entry.kind != Kind::file) return {};
    // Tested before its path is made: a deep tree's paths add up to the square of its depth, so
    // only the files a caller keeps may cost one.
    if (keep && !keep(TreeFile{walk.relative(), entry.name})) return {};
    std::string relative;
    if (!walk.relative().empty()) {
      relative.reserve(walk.relative().size() + 1 + entry.name.size());
      relative += walk.relative();
      relative += '/';
    }
    relative += entry.name;
    listed.push_back(std::move(relative));
    return {};
  };
  if (auto walked = each_entry(walk, list, nothing_to_do); !walked) return std::unexpected(walked.error());
  return listed;
}

}  // namespace fsx
