#include "fsx/below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/hooks.h"
#include "fsx/io.h"
#include "fsx/messages.h"
#include "util/path_parts.h"
#include "util/text.h"

namespace fsx {

namespace {

FileError link_error(const fs::path& shown) { return path_error(ELOOP, shown); }

// How a walk below the folder answers that the place is not there: nothing at a name on the way
// (ENOENT), or an entry that is no folder where a folder should be (ENOTDIR). Every other failure
// is an error.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// The folder itself, followed if it is a link. With `make` a missing one is made, but not its
// parent: a game folder that was never started has no WTF folder yet, while a missing game
// folder means the place is wrong.
std::expected<io::Fd, FileError> open_root(const fs::path& root, bool make) {
  io::Fd folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 && errno == ENOENT && make) {
    if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(path_error(errno, root));
    folder = io::Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (folder.get() < 0) return std::unexpected(path_error(errno, root));
  return folder;
}

// The regular file below, open for reading; nothing for a missing place or one holding something
// else. Its type is known before it is opened for reading, so no FIFO or device is ever opened.
std::expected<std::optional<io::OpenFile>, FileError> open_below(const Below& file) {
  auto folder = io::open_parent(file, false);
  if (!folder) {
    if (is_missing(folder.error().code.value())) return std::nullopt;
    return std::unexpected(folder.error());
  }
  auto in = io::open_regular_at(folder->get(), file.parts.back().c_str(), false, file.shown());
  if (in) return std::move(*in);
  // A link at the file is ELOOP and stays an error; a folder, a FIFO or a device is no file.
  const int error = in.error().code.value();
  if (error == ENOENT || error == EISDIR || error == EINVAL) return std::nullopt;
  return std::unexpected(in.error());
}

// What a removal does with a link at the name. At a destination a link is the player's own, and
// the restore neither writes nor removes at one: the removal fails. The staged name is the
// program's own, so a link there is removed itself (unlinking a name never follows it) instead of
// failing every later write of that destination.
enum class LinkAtName { fails, removed };

// Removes the entry `name` of an open folder when it is a regular file (or a link, as `link`
// says); anything else there is left as it is.
std::expected<void, FileError> remove_file_at(int folder, const char* name, const fs::path& shown,
                                              LinkAtName link) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(path_error(errno, shown));
  }
  if (S_ISLNK(st.st_mode) && link == LinkAtName::fails) return std::unexpected(link_error(shown));
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return {};
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return std::unexpected(path_error(errno, shown));
  return {};
}

// A new regular file at the entry `name` of an open folder, open for writing; fails when
// anything is at the name already.
std::expected<io::Fd, FileError> create_new_at(int folder, const char* name, const fs::path& shown) {
  io::Fd fd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(path_error(errno, shown));
  return fd;
}

}  // namespace

namespace io {

std::expected<Fd, FileError> open_parent(const Below& file, bool make) {
  auto folder = open_root(file.root, make);
  if (!folder) return std::unexpected(folder.error());
  fs::path shown = file.root;
  for (std::size_t i = 0; i + 1 < file.parts.size(); ++i) {
    const char* name = file.parts[i].c_str();
    shown /= file.parts[i];
    if (make && ::mkdirat(folder->get(), name, 0777) != 0 && errno != EEXIST) {
      return std::unexpected(path_error(errno, shown));
    }
    // Whatever the entry is, a handle that names it without following it; what it is comes from
    // that handle, so a link that is swapped away again right after the open is still the link
    // met, never a folder that seems to be missing.
    Fd child(::openat(folder->get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    folder_opened(shown);
    if (child.get() < 0) return std::unexpected(path_error(error, shown));
    struct stat st {};
    if (::fstat(child.get(), &st) != 0) return std::unexpected(path_error(errno, shown));
    if (S_ISLNK(st.st_mode)) return std::unexpected(link_error(shown));
    // A plain file (or a FIFO, a device) where a folder should be: no folder, as the system says.
    if (!S_ISDIR(st.st_mode)) return std::unexpected(path_error(ENOTDIR, shown));
    *folder = std::move(child);
  }
  return std::move(*folder);
}

}  // namespace io

std::optional<std::vector<std::string>> below_parts(std::string_view below) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = below.find('/', start);
    const std::string_view part =
        below.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool met_link(const FileError& e) { return e.code == std::error_code(ELOOP, std::generic_category()); }

fs::path Below::shown() const {
  fs::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

std::optional<Below> below(const fs::path& root, std::string_view text) {
  auto parts = below_parts(text);
  if (!parts) return std::nullopt;
  return Below{root, std::move(*parts)};
}

std::expected<std::optional<std::string>, FileError> read_below(const Below& file, std::uint64_t cap) {
  auto in = open_below(file);
  if (!in) return std::unexpected(in.error());
  if (!*in) return std::nullopt;
  auto bytes = io::read_open(**in, cap, file.shown());
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

std::expected<std::optional<std::string>, FileError> sha256_below(const Below& file) {
  auto in = open_below(file);
  if (!in) return std::unexpected(in.error());
  if (!*in) return std::nullopt;
  auto digest = io::sha256_open(**in, file.shown());
  if (!digest) return std::unexpected(digest.error());
  return std::move(*digest);
}

std::expected<void, FileError> remove_file_below(const Below& file) {
  auto folder = io::open_parent(file, false);
  if (!folder) {
    if (is_missing(folder.error().code.value())) return {};
    return std::unexpected(folder.error());
  }
  return remove_file_at(folder->get(), file.parts.back().c_str(), file.shown(), LinkAtName::fails);
}

std::expected<void, FileError> remove_staged_leftover(const Below& target) {
  const Below staged = restore_sibling(target);
  auto folder = io::open_parent(staged, false);
  if (!folder) {
    if (is_missing(folder.error().code.value())) return {};
    return std::unexpected(folder.error());
  }
  return remove_file_at(folder->get(), staged.parts.back().c_str(), staged.shown(), LinkAtName::removed);
}

std::string restore_sibling_name(std::string_view name) {
  return temp_sibling(fs::path(std::string(name)), "zvt-restore-tmp").filename().native();
}

Below restore_sibling(const Below& file) {
  Below sibling = file;
  sibling.parts.back() = restore_sibling_name(file.parts.back());
  return sibling;
}

std::expected<StagedFile, FileError> stage_restore(const Below& file, std::string_view bytes) {
  // Only a folder named WTF itself counts: a folder of that name further up is no reason to write.
  const auto last = path_parts::last_component(file.root);
  if (!last || !text::ascii_iequals(*last, "WTF") || file.parts.empty()) {
    return std::unexpected(FileError{std::make_error_code(std::errc::permission_denied), msg::restore_outside_wtf});
  }
  auto folder = io::open_parent(file, true);
  if (!folder) return std::unexpected(folder.error());
  StagedFile staged{file, restore_sibling_name(file.parts.back())};
  const fs::path shown = restore_sibling(file).shown();
  // A leftover staged file is removed and the staged file made anew, never truncated: a leftover
  // that is a hard link shares its bytes with another file, perhaps outside WTF. A link at the
  // name is removed too, never followed; anything else there, or a name put there again in
  // between, fails the exclusive create with the system's text.
  if (auto removed = remove_file_at(folder->get(), staged.sibling.c_str(), shown, LinkAtName::removed); !removed) {
    return std::unexpected(removed.error());
  }
  auto fd = create_new_at(folder->get(), staged.sibling.c_str(), shown);
  if (!fd) return std::unexpected(fd.error());
  if (auto written = io::write_all(*fd, bytes, shown); !written) {
    (void)::unlinkat(folder->get(), staged.sibling.c_str(), 0);
    return std::unexpected(written.error());
  }
  if (auto closed = fd->close_checked(shown); !closed) {
    (void)::unlinkat(folder->get(), staged.sibling.c_str(), 0);
    return std::unexpected(closed.error());
  }
  return staged;
}

std::expected<void, FileError> commit_staged(const StagedFile& staged) {
  auto folder = io::open_parent(staged.target, false);
  if (!folder) return std::unexpected(folder.error());
  const int fd = folder->get();
  if (::renameat(fd, staged.sibling.c_str(), fd, staged.target.parts.back().c_str()) != 0) {
    return std::unexpected(path_error(errno, staged.target.shown()));
  }
  return {};
}

void discard_staged(const StagedFile& staged) { (void)remove_staged_leftover(staged.target); }

}  // namespace fsx
