#include "settings_backup/read.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "archive/zip_entry.h"
#include "fsx/fsx.h"
#include "fsx/io.h"
#include "settings_backup/messages.h"
#include "settings_backup/wtf.h"
#include "util/parallel.h"
#include "util/text.h"

namespace settings_backup {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Error fail(const char* message_template, std::string_view what) {
  return Error{fmt::format(fmt::runtime(message_template), what)};
}

std::vector<std::string_view> split_rel(std::string_view rel) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = rel.find('/', start);
    parts.push_back(rel.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// Made on a Unix host with the link file type in its external attributes.
bool is_link_entry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
  return host == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool present_and_plain(const std::optional<std::string>& name) { return name && is_plain_name(*name); }

// Opens the archive from a regular file (a FIFO or a device is refused before anything blocks).
std::expected<Archive, Error> open_archive(const std::filesystem::path& path) {
  auto file = fsx::io::open_regular_for_read(path);
  if (!file) return std::unexpected(Error{file.error().text});
  int code = 0;
  zip_t* archive = zip_fdopen(file->fd.get(), ZIP_RDONLY, &code);
  if (archive == nullptr) return std::unexpected(fail(msg::not_a_zip, archive::zip_error_text(code)));
  // The archive owns the descriptor now and closes it.
  file->fd.release();
  return Archive(archive);
}

}  // namespace

bool is_acceptable_entry_name(std::string_view name) {
  if (name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
  if (name.empty() || name.starts_with('/')) return false;
  return name == manifest_name || name.starts_with("wtf/");
}

bool is_restorable_entry(const Entry& entry) {
  const auto parts = split_rel(entry.rel);
  if (!std::ranges::all_of(parts, is_plain_name)) return false;
  const std::string last = text::unicode_lower(parts.back());
  const auto two_part_form = [&] {
    return parts.size() == 2 && text::ascii_iequals(parts[0], "SavedVariables") && is_zozir_saved_variables(parts[1]);
  };
  const auto in = [&](const auto& table) {
    return parts.size() == 1 && std::ranges::find(table, std::string_view(last)) != table.end();
  };
  switch (entry.scope) {
    case Scope::account:
      return (two_part_form() || in(account_ui_files)) && present_and_plain(entry.account);
    case Scope::character:
      return (two_part_form() || in(character_ui_files)) && present_and_plain(entry.account) &&
             present_and_plain(entry.realm) && present_and_plain(entry.character);
    case Scope::config:
      return entry.path == config_entry_path;
  }
  return false;
}

std::expected<BackupContents, Error> read_settings_backup(const std::filesystem::path& path) {
  auto archive = open_archive(path);
  if (!archive) return std::unexpected(archive.error());
  zip_t* zip = archive->get();

  std::map<std::string, std::string> stored;
  std::uint64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t k = 0; k < count; ++k) {
    const auto index = static_cast<zip_uint64_t>(k);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected(Error{zip_strerror(zip)});
    }
    const std::string name = stat.name;
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    if (is_link_entry(zip, index) || !is_acceptable_entry_name(name)) return std::unexpected(fail(msg::unexpected_entry, name));
    const std::uint64_t cap = name == manifest_name ? max_manifest_size : max_backup_entry;
    if (stat.size > cap) return std::unexpected(fail(msg::file_too_large, name));
    if (total + stat.size > max_backup_total) return std::unexpected(Error{msg::backup_too_large});
    total += stat.size;
    // Held to the declared size, so the bytes in memory never pass the declared total.
    auto content = archive::read_entry_capped(zip, index, stat.size);
    if (!content) {
      const auto& e = content.error();
      const bool length = e.failure == archive::EntryReadFailure::too_long || e.failure == archive::EntryReadFailure::too_short;
      return std::unexpected(length ? fail(msg::entry_length, name) : Error{e.text});
    }
    stored[name] = std::move(*content);
  }
  archive->reset();

  const auto manifest_it = stored.find(manifest_name);
  if (manifest_it == stored.end()) return std::unexpected(Error{msg::no_manifest});
  // A manifest cannot list more files than the zip has entries.
  auto manifest = parse_backup_manifest(manifest_it->second, static_cast<std::uint64_t>(std::max<zip_int64_t>(count, 0)));
  if (!manifest) return std::unexpected(fail(msg::manifest_unreadable, manifest.error().text));
  if (manifest->schema != schema_version || manifest->kind != backup_kind) return std::unexpected(Error{msg::not_a_backup});

  // The digests of the listed contents, taken on every core before the checks run in order.
  std::map<std::string_view, std::string> digests;
  for (const auto& entry : manifest->files) {
    if (const auto it = stored.find(entry.path); it != stored.end()) digests.try_emplace(it->first);
  }
  std::vector<std::pair<const std::string*, std::string*>> work;
  for (auto& [name, digest] : digests) work.emplace_back(&stored.at(std::string(name)), &digest);
  parallel::for_each_index(
      work.size(),
      [&](std::size_t k) {
        *work[k].second = fsx::sha256_hex(*work[k].first);
        return parallel::Next::more;
      },
      parallel::all_cores());

  std::vector<std::string_view> listed;
  for (const auto& entry : manifest->files) {
    const auto it = stored.find(entry.path);
    if (it == stored.end()) return std::unexpected(fail(msg::missing_file, entry.path));
    if (digests.at(it->first) != entry.sha256 || it->second.size() != entry.size) {
      return std::unexpected(fail(msg::damaged, entry.path));
    }
    if (!is_restorable_entry(entry)) return std::unexpected(fail(msg::not_restorable, entry.path));
    listed.push_back(it->first);
  }
  std::ranges::sort(listed);
  const auto distinct = std::ranges::unique(listed);
  listed.erase(distinct.begin(), distinct.end());
  if (stored.size() != listed.size() + 1) return std::unexpected(Error{msg::unlisted_files});

  BackupContents out{std::move(*manifest), {}};
  for (const auto name : listed) {
    auto node = stored.extract(std::string(name));
    out.files.insert(std::move(node));
  }
  return out;
}

}  // namespace settings_backup
