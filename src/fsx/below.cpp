#include "fsx/below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/io.h"
#include "fsx/messages.h"
#include "util/path_parts.h"
#include "util/text.h"

namespace fsx {

namespace {

FileError link_error(const fs::path& shown) { return path_error(ELOOP, shown); }

// Whether the entry `name` of an open folder is itself a link (not followed).
bool is_link_at(int folder, const char* name) {
  struct stat st {};
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A failed `openat` of an entry: a link there is reported as one, whatever the system answered
// (ELOOP, or ENOTDIR for a folder wanted), while a plain file where a folder should be keeps its
// own error.
FileError open_failure(int error, int folder, const char* name, const fs::path& shown) {
  if ((error == ELOOP || error == ENOTDIR) && is_link_at(folder, name)) return link_error(shown);
  return path_error(error, shown);
}

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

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

// Removes the entry `name` of an open folder when it is a regular file; a link there fails.
std::expected<void, FileError> remove_regular_at(int folder, const char* name, const fs::path& shown) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(path_error(errno, shown));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(link_error(shown));
  if (!S_ISREG(st.st_mode)) return {};
  if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) return std::unexpected(path_error(errno, shown));
  return {};
}

}  // namespace

namespace io {

std::expected<Fd, FileError> open_parent(const Below& file, bool make) {
  Fd folder(::open(file.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::unexpected(path_error(errno, file.root));
  fs::path shown = file.root;
  for (std::size_t i = 0; i + 1 < file.parts.size(); ++i) {
    const char* name = file.parts[i].c_str();
    shown /= file.parts[i];
    if (make && ::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST) {
      return std::unexpected(open_failure(errno, folder.get(), name, shown));
    }
    Fd child(::openat(folder.get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.get() < 0) return std::unexpected(open_failure(errno, folder.get(), name, shown));
    folder = std::move(child);
  }
  return folder;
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
  return remove_regular_at(folder->get(), file.parts.back().c_str(), file.shown());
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
  // A leftover staged file is truncated; a link at its name fails the write.
  auto fd = io::open_regular_for_write_at(folder->get(), staged.sibling.c_str(), shown);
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

void discard_staged(const StagedFile& staged) { (void)remove_file_below(restore_sibling(staged.target)); }

}  // namespace fsx
