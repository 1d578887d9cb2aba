#include "settings_backup/read.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "archive/zip_entry.h"
#include "archive/zip_reader.h"
#include "fsx/fsx.h"
#include "fsx/io.h"
#include "fsx/sha256.h"
#include "settings_backup/messages.h"
#include "settings_backup/wtf.h"
#include "util/json_reader.h"
#include "util/parallel.h"
#include "util/path_parts.h"
#include "util/text.h"

namespace settings_backup {
namespace {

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
// A path text holding a NUL byte is refused as the system refuses a bad name: its calls would
// stop at the NUL and open the file named by the text before it.
std::expected<archive::ReadArchive, Error> open_archive(const std::filesystem::path& path) {
  if (!path_parts::from_text(path.native())) return std::unexpected(Error{fsx::path_error(EINVAL, path).text});
  auto file = fsx::io::open_regular_for_read(path);
  if (!file) return std::unexpected(Error{file.error().text});
  auto archive = archive::open_zip_for_reading(file->fd.get());
  if (!archive) return std::unexpected(fail(msg::not_a_zip, archive.error()));
  // The archive owns the descriptor now and closes it.
  file->fd.release();
  return std::move(*archive);
}

// Step 3 of the reading: each entry in order, its name and declared size checked and the sum of
// the sizes kept under its cap, then `read(index, name, declared)` reads it and gives its failure
// or nothing. Gives the number of entries.
template <class Read>
std::expected<std::uint64_t, Error> read_entries(zip_t* zip, Read read) {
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
    if (auto failed = read(index, name, stat.size)) {
      const bool length = failed->failure == archive::EntryReadFailure::too_long ||
                          failed->failure == archive::EntryReadFailure::too_short;
      return std::unexpected(length ? fail(msg::entry_length, name) : Error{failed->text});
    }
  }
  return static_cast<std::uint64_t>(std::max<zip_int64_t>(count, 0));
}

// Steps 4 to 6: the manifest's text (none when the zip has no manifest.json) parsed and its
// schema and kind checked. A manifest cannot list more files than the zip has entries.
std::expected<Manifest, Error> checked_manifest(const std::string* text, std::uint64_t entries) {
  if (text == nullptr) return std::unexpected(Error{msg::no_manifest});
  auto manifest = parse_backup_manifest(*text, entries);
  if (!manifest) return std::unexpected(fail(msg::manifest_unreadable, manifest.error().text));
  if (manifest->schema != schema_version || manifest->kind != backup_kind) return std::unexpected(Error{msg::not_a_backup});
  return manifest;
}

// What step 7 compares of a stored entry.
struct Seen {
  std::string_view name;  // as stored
  std::uint64_t size = 0;
  std::string_view sha256;  // taken for every entry a manifest path names
};

// Steps 7 and 8: every listed file present, whole and in a restorable place, and nothing stored
// but the manifest and the listed files. `find(path)` looks a path up among the `stored` names.
// Gives the listed names, each once, in order.
template <class Find>
std::expected<std::vector<std::string_view>, Error> checked_files(const Manifest& manifest, std::size_t stored,
                                                                   Find find) {
  std::vector<std::string_view> listed;
  for (const auto& entry : manifest.files) {
    const std::optional<Seen> seen = find(entry.path);
    // The path is a text of the manifest's, of any length: the message quotes only its start.
    if (!seen) return std::unexpected(fail(msg::missing_file, json::quoted_part(entry.path)));
    if (seen->sha256 != entry.sha256 || seen->size != entry.size) {
      return std::unexpected(fail(msg::damaged, entry.path));
    }
    if (!is_restorable_entry(entry)) return std::unexpected(fail(msg::not_restorable, entry.path));
    listed.push_back(seen->name);
  }
  std::ranges::sort(listed);
  const auto distinct = std::ranges::unique(listed);
  listed.erase(distinct.begin(), distinct.end());
  if (stored != listed.size() + 1) return std::unexpected(Error{msg::unlisted_files});
  return listed;
}

// An entry of a zip that is only verified: its length and digest.
struct Digested {
  std::uint64_t size = 0;
  std::string sha256;
};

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

  // Held to the declared size, so the bytes in memory never pass the declared total.
  std::map<std::string, std::string, std::less<>> stored;
  auto count = read_entries(zip, [&](zip_uint64_t index, const std::string& name, std::uint64_t declared) {
    auto content = archive::read_entry_capped(zip, index, declared);
    if (!content) return std::optional(std::move(content.error()));
    stored[name] = std::move(*content);
    return std::optional<archive::EntryReadError>();
  });
  if (!count) return std::unexpected(count.error());
  archive->reset();

  const auto manifest_it = stored.find(manifest_name);
  auto manifest = checked_manifest(manifest_it == stored.end() ? nullptr : &manifest_it->second, *count);
  if (!manifest) return std::unexpected(manifest.error());

  // The digests of the listed contents, taken on every core before the checks run in order.
  std::map<std::string_view, std::string> digests;
  for (const auto& entry : manifest->files) {
    if (const auto it = stored.find(entry.path); it != stored.end()) digests.try_emplace(it->first);
  }
  std::vector<std::pair<const std::string*, std::string*>> work;
  for (auto& [name, digest] : digests) work.emplace_back(&stored.find(name)->second, &digest);
  parallel::for_each_index(
      work.size(),
      [&](std::size_t k) {
        *work[k].second = fsx::sha256_hex(*work[k].first);
        return parallel::Next::more;
      },
      parallel::all_cores());

  auto listed = checked_files(*manifest, stored.size(), [&](std::string_view entry_path) -> std::optional<Seen> {
    const auto it = stored.find(entry_path);
    if (it == stored.end()) return std::nullopt;
    return Seen{it->first, it->second.size(), digests.at(it->first)};
  });
  if (!listed) return std::unexpected(listed.error());

  BackupContents out{std::move(*manifest), {}};
  for (const auto name : *listed) {
    auto node = stored.extract(stored.find(name));
    out.files.emplace_hint(out.files.end(), std::move(node.key()), std::move(node.mapped()));
  }
  return out;
}

std::expected<Manifest, Error> verify_settings_backup(const std::filesystem::path& path, std::string& room) {
  auto archive = open_archive(path);
  if (!archive) return std::unexpected(archive.error());
  zip_t* zip = archive->get();
  if (room.size() < verify_room) room.resize(verify_room);

  // Every entry's length and digest; only the manifest's text is kept.
  std::map<std::string, Digested, std::less<>> stored;
  std::optional<std::string> manifest_text;
  fsx::Sha256 hash;
  auto count = read_entries(zip, [&](zip_uint64_t index, const std::string& name, std::uint64_t declared) {
    if (name == manifest_name) {
      auto content = archive::read_entry_capped(zip, index, declared);
      if (!content) return std::optional(std::move(content.error()));
      stored[name] = Digested{content->size(), fsx::sha256_hex(*content)};
      manifest_text = std::move(*content);
      return std::optional<archive::EntryReadError>();
    }
    const auto feed = [&](std::string_view piece) { hash.update(piece); };
    auto got = archive::read_entry_through(zip, index, declared, room, feed);
    // A failed read leaves the digest half fed: finishing it starts the next one afresh.
    std::string digest = hash.finish_hex();
    if (!got) return std::optional(std::move(got.error()));
    stored[name] = Digested{*got, std::move(digest)};
    return std::optional<archive::EntryReadError>();
  });
  if (!count) return std::unexpected(count.error());
  archive->reset();

  auto manifest = checked_manifest(manifest_text ? &*manifest_text : nullptr, *count);
  if (!manifest) return std::unexpected(manifest.error());
  auto listed = checked_files(*manifest, stored.size(), [&](std::string_view entry_path) -> std::optional<Seen> {
    const auto it = stored.find(entry_path);
    if (it == stored.end()) return std::nullopt;
    return Seen{it->first, it->second.size, it->second.sha256};
  });
  if (!listed) return std::unexpected(listed.error());
  return std::move(*manifest);
}

}  // namespace settings_backup
