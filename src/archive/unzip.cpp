/*
 * Unpacks a build zip in two passes. open_archive opens the file, hands its descriptor to the
 * reader and reads the raw names beside it. validate then checks every entry before anything is
 * written: a readable header, not a link, a safe name under an allowed top folder, an allowed file
 * type and the size caps. Only after that does unzip_build create the destination and, in
 * directory order, read each planned entry into one reused buffer and write it under its relative
 * path. Directory entries produce no file; folders are made from the parents of files.
 */
#include "archive/unzip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "archive/central_names.h"
#include "archive/messages.h"
#include "archive/zip_entry.h"
#include "archive/zip_reader.h"
#include "fsx/fsx.h"

namespace archive {
namespace {

namespace fs = std::filesystem;

// Lets an entry that is opened only to test its header be closed through unique_ptr.
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

struct PlannedFile {
  zip_uint64_t index;
  fs::path relative;
  std::string name;       // as stored, for messages
  std::uint64_t declared;  // uncompressed size from the directory
};

// Starts from the FileError for the errno and rewrites its text through the template; write_failed
// with a path gives "could not write <path>: <system text>".
fsx::FileError file_error(int errno_value, const char* message_template, const std::string& what) {
  fsx::FileError error = fsx::system_error(errno_value);
  error.text = fmt::format(fmt::runtime(message_template), what, error.text);
  return error;
}

fsx::FileError read_error(const std::string& name, std::string reason) {
  return fsx::FileError{std::make_error_code(std::errc::io_error),
                        fmt::format(msg::entry_read_failed, name, reason)};
}

// For a Unix host, the upper 16 bits of the external attributes hold the file mode, and all link
// bits set means a symbolic link. Attributes of 0, another host or a failed lookup count as not a
// link.
bool is_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
  constexpr zip_uint32_t link_bits = 0120000;
  return host == ZIP_OPSYS_UNIX && attributes != 0 && ((attributes >> 16) & link_bits) == link_bits;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool type_allowed(std::string_view last) {
  const std::size_t dot = last.rfind('.');
  // With no dot, or when the last dot is the first character, the whole name is compared
  // case-sensitively with bare_names.
  if (dot == std::string_view::npos || dot == 0) {
    return std::ranges::find(allowed_file_types.bare_names, last) != allowed_file_types.bare_names.end();
  }
  // Otherwise only the text after the last dot counts, ASCII-lowercased, so Readme.TXT is checked
  // as txt.
  std::string extension(last.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(), ascii_lower);
  return std::ranges::find(allowed_file_types.extensions, extension) != allowed_file_types.extensions.end();
}

// The relative path an entry name stands for, or why the name is refused.
std::expected<fs::path, ArchiveError> plan_path(const std::string& name, const std::string& stored_with_nul,
                                            std::span<const std::string_view> allowed_top_folders) {
  // The reader shows a NUL as a space; the refusal names the entry as it is stored.
  if (!stored_with_nul.empty()) return std::unexpected(zip_unsafe_path(visible_nul(stored_with_nul)));
  // These checks run on the whole name before empty parts are dropped, so /Main/x.lua cannot pass
  // as Main/x.lua.
  if (!name.empty()) {
    if (name.find(':') != std::string::npos) return std::unexpected(zip_unsafe_path(name));
    if (name.front() == '/' || name.front() == '\\') return std::unexpected(zip_unsafe_path(name));
  }
  std::vector<std::string_view> parts;
  std::string_view rest(name);
  while (true) {
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    // Both separators split the name, and empty and "." parts are dropped, so Main/./sub//x.lua
    // plans as Main/sub/x.lua. A ".." part, or a part ending in a space or dot, is refused.
    if (!part.empty() && part != ".") {
      if (part == ".." || part.back() == ' ' || part.back() == '.') return std::unexpected(zip_unsafe_path(name));
      parts.push_back(part);
    }
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (parts.empty()) return std::unexpected(zip_unsafe_path(name));
  // A file needs at least a top folder and a name, and the top folder must exactly match one of
  // the allowed ones.
  if (std::ranges::find(allowed_top_folders, parts.front()) == allowed_top_folders.end() || parts.size() < 2) {
    return std::unexpected(zip_unexpected_folder(name));
  }
  if (!type_allowed(parts.back())) return std::unexpected(zip_type_not_allowed(name));
  fs::path relative;
  for (const auto part : parts) relative /= part;
  return relative;
}

std::expected<std::vector<PlannedFile>, ArchiveError> validate(zip_t* archive, zip_uint64_t count,
                                                           const std::vector<std::string>& with_nul,
                                                           std::span<const std::string_view> allowed_top_folders) {
  std::vector<PlannedFile> planned;
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < count; ++index) {
    // Opening reads the entry's own header, so a damaged one is refused before anything is written.
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) return std::unexpected(zip_unreadable(zip_strerror(archive)));
    // Closed at once, because opening it was the only test this pass needs.
    entry.reset();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_STRICT, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected(zip_unreadable(zip_strerror(archive)));
    }
    std::string name = stat.name;
    // Directory entries are skipped; their folders are made later from the parents of the files.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    if (is_link(archive, index)) return std::unexpected(zip_unsafe_path(name));
    // with_nul has one slot per entry index, because open_archive checked its length against the
    // reader's count.
    auto relative = plan_path(name, with_nul[index], allowed_top_folders);
    if (!relative) return std::unexpected(relative.error());
    // Both caps are applied to the declared sizes here, so an oversized zip is refused before
    // anything is written.
    if (stat.size > max_entry_size) return std::unexpected(zip_too_large());
    total += stat.size;
    if (total > max_total_size) return std::unexpected(zip_too_large());
    planned.push_back({index, std::move(*relative), std::move(name), stat.size});
  }
  return planned;
}

// Reads an entry whole into `buffer` (kept from entry to entry, grown without being cleared),
// exactly as long as declared.
std::expected<std::size_t, ArchiveError> read_entry(zip_t* archive, const PlannedFile& file,
                                                std::unique_ptr<char[]>& buffer, std::size_t& capacity) {
  // Sized one byte beyond the declared size, and so at least one byte, which means buffer.get() is
  // never null even for an empty entry; the buffer only ever grows.
  const std::size_t limit = static_cast<std::size_t>(file.declared) + 1;
  if (capacity < limit) {
    buffer = std::make_unique_for_overwrite<char[]>(limit);
    capacity = limit;
  }
  auto got = read_entry_into(archive, file.index, file.declared, buffer.get());
  if (got) return *got;
  // A failed open is reported as an unreadable zip, a read error names the entry, an overlong
  // entry counts as too large, and a short one falls through to entry_short.
  switch (got.error().failure) {
    case EntryReadFailure::open:
      return std::unexpected(zip_unreadable(got.error().text));
    case EntryReadFailure::read:
      return std::unexpected(zip_io(read_error(file.name, got.error().text)));
    case EntryReadFailure::too_long:
      return std::unexpected(zip_too_large());
    case EntryReadFailure::too_short:
      break;
  }
  return std::unexpected(zip_io(read_error(file.name, msg::entry_short)));
}

std::expected<void, fsx::FileError> write_file(const fs::path& target, const char* bytes, std::size_t size) {
  // O_NOFOLLOW refuses a link as the final path component, O_TRUNC overwrites an existing file,
  // and the umask reduces 0644.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(file_error(errno, msg::write_failed, target.string()));
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may change it.
      const int saved = errno;
      ::close(fd);
      return std::unexpected(file_error(saved, msg::write_failed, target.string()));
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  // A failed close is also reported as a write failure.
  if (::close(fd) != 0) return std::unexpected(file_error(errno, msg::write_failed, target.string()));
  return {};
}

std::expected<ReadArchive, ArchiveError> open_archive(const fs::path& path, std::vector<std::string>& with_nul) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(zip_io(file_error(errno, msg::open_failed, path.string())));
  auto archive = open_zip_for_reading(fd);
  if (!archive) {
    ::close(fd);
    return std::unexpected(zip_unreadable(archive.error()));
  }
  // The archive closes the descriptor from here; the raw names are read through it beside the
  // reader, at offsets of their own.
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  if (count < 0) return std::unexpected(zip_unreadable(zip_strerror(archive->get())));
  // The entry cap is checked before the raw directory walk, which keeps one string per entry.
  if (static_cast<std::uint64_t>(count) > max_zip_entries) return std::unexpected(zip_too_large());
  auto raw = names_with_nul(fd);
  // The raw walk must see exactly as many entries as the reader, so raw names and reader indexes
  // line up; any disagreement is reported as an inconsistent zip.
  if (!raw || raw->size() != static_cast<std::uint64_t>(count)) {
    return std::unexpected(zip_unreadable(zip_error_text(ZIP_ER_INCONS)));
  }
  with_nul = std::move(*raw);
  return std::move(*archive);
}

}  // namespace

std::expected<std::vector<fs::path>, ArchiveError> unzip_build(const fs::path& archive_path, const fs::path& destination,
                                                           std::span<const std::string_view> allowed_top_folders,
                                                           const fs::path& own_folder) {
  std::vector<std::string> with_nul;
  auto archive = open_archive(archive_path, with_nul);
  if (!archive) return std::unexpected(archive.error());
  auto planned = validate(archive->get(), with_nul.size(), with_nul, allowed_top_folders);
  if (!planned) return std::unexpected(planned.error());

  if (auto made = fsx::make_dirs(destination, own_folder); !made) return std::unexpected(zip_io(made.error()));

  std::vector<fs::path> written;
  written.reserve(planned->size());
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::optional<fs::path> last_parent;  // most entries share the folder of the one before
  std::uint64_t read_total = 0;
  for (const auto& file : *planned) {
    auto size = read_entry(archive->get(), file, buffer, capacity);
    if (!size) return std::unexpected(size.error());
    // Already bounded by the declared sizes; counted anyway so the cap holds on what was read.
    read_total += *size;
    if (read_total > max_total_size) return std::unexpected(zip_too_large());
    const fs::path target = destination / file.relative;
    // Each target must pass fsx::refuse_wtf with own_folder before its parent is made or the file
    // is written.
    if (auto allowed = fsx::refuse_wtf(target, own_folder); !allowed) return std::unexpected(zip_io(allowed.error()));
    fs::path parent = target.parent_path();
    // A parent is made only when it differs from the previous entry's, so a run of files in one
    // folder creates that folder once.
    if (parent != last_parent) {
      if (auto made = fsx::make_dirs(parent, own_folder); !made) return std::unexpected(zip_io(made.error()));
      last_parent = std::move(parent);
    }
    if (auto done = write_file(target, buffer.get(), *size); !done) return std::unexpected(zip_io(done.error()));
    // The returned paths are relative to destination and follow the directory order of the written
    // files.
    written.push_back(file.relative);
  }
  return written;
}

}  // namespace archive
