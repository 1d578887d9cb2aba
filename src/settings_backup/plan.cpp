/*
 * Turns a verified backup's manifest and a mapping into writes below WTF, and judges each against
 * the file there now to build the preview. plan_restore maps each entry to a dest text through
 * dest_text_of, skips unmapped entries and refuses any non-plain part. preview_restore then reads
 * each destination with current_at, which never reads through a link, and compares it with what
 * restore_content would write. Nothing here writes.
 */
#include "settings_backup/plan.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "settings_backup/config_ui.h"
#include "settings_backup/messages.h"
#include "settings_backup/suggest.h"
#include "util/path_parts.h"

namespace settings_backup {

namespace {

// The dest text of one entry, or nothing when the mapping leaves it out.
std::optional<std::string> dest_text_of(const Entry& e, const Mapping& mapping) {
  // Config entries always go to config_rel whatever the mapping says. An account entry swaps in
  // the mapped folder name, and a character entry takes the mapped key whole; for example "A/R/C"
  // with rel "x.lua" gives "Account/A/R/C/x.lua".
  switch (e.scope) {
    case Scope::config:
      return std::string(config_rel);
    case Scope::account: {
      if (!e.account) return std::nullopt;
      const auto to = mapping.accounts.find(*e.account);
      if (to == mapping.accounts.end()) return std::nullopt;
      return fmt::format("Account/{}/{}", to->second, e.rel);
    }
    case Scope::character: {
      if (!e.account || !e.realm || !e.character) return std::nullopt;
      const auto to = mapping.characters.find(character_key(*e.account, *e.realm, *e.character));
      if (to == mapping.characters.end()) return std::nullopt;
      const auto parts = split_slashes(to->second);
      // A malformed character key is skipped like an unmapped one, whereas an account folder name
      // that is not plain passes here and later fails the whole plan in below_wtf.
      if (parts.size() != 3) return std::nullopt;
      for (const auto& p : parts) {
        if (!is_plain_name(p)) return std::nullopt;
      }
      return fmt::format("Account/{}/{}", to->second, e.rel);
    }
  }
  return std::nullopt;
}

// A regular file (links followed); a folder of that name counts as absent.
bool is_existing_file(const fs::path& path) {
  // The error_code form makes a failed status check count as absent instead of throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<std::string> split_slashes(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto slash = text.find('/', start);
    // With no slash left the part runs to the end; "a//b" gives "a", "" and "b", and a trailing
    // slash gives a final empty part.
    parts.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::optional<fs::path> below_wtf(const fs::path& wtf, std::string_view dest_text) {
  fs::path dest = wtf;
  for (const auto& part : split_slashes(dest_text)) {
    if (!is_plain_name(part)) return std::nullopt;
    dest /= part;
  }
  return dest;
}

std::optional<fsx::Below> wtf_file(const fs::path& wtf, std::string_view dest_text) {
  auto parts = split_slashes(dest_text);
  for (const auto& part : parts) {
    if (!is_plain_name(part)) return std::nullopt;
  }
  return fsx::Below{wtf, std::move(parts)};
}

std::expected<Current, fsx::FileError> current_at(const fs::path& wtf, std::string_view dest_text) {
  // Checked first so a link anywhere on the way is reported without any read; a link met during
  // the read is still caught by met_link below.
  if (is_behind_link(wtf, dest_text)) return Current{Current::link, {}};
  const auto file = wtf_file(wtf, dest_text);
  // A dest text with a non-plain part reads as nothing there.
  if (!file) return Current{};
  auto bytes = fsx::read_below(*file, max_current_file);
  if (!bytes) {
    if (fsx::met_link(bytes.error())) return Current{Current::link, {}};
    return std::unexpected(std::move(bytes.error()));
  }
  if (!*bytes) return Current{};
  return Current{Current::file, std::move(**bytes)};
}

std::string failure_text(const fsx::FileError& e, std::string_view dest_text) {
  if (fsx::met_link(e)) return fmt::format(msg::behind_link, dest_text);
  return e.text;
}

bool is_behind_link(const fs::path& wtf, std::string_view dest_text) {
  fs::path at = wtf;
  for (const auto& part : split_slashes(dest_text)) {
    at /= part;
    struct stat st {};
    // lstat does not follow the last part, so a link is seen as itself. A missing part, or a
    // non-folder before the end, stops the walk as not behind a link.
    if (::lstat(at.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    if (!S_ISDIR(st.st_mode)) return false;
  }
  return false;
}

std::expected<PlannedRestore, Error> plan_restore(const fs::path& wtf, const BackupContents& contents,
                                                  const Mapping& mapping) {
  PlannedRestore plan;
  for (const auto& e : contents.manifest.files) {
    auto text = dest_text_of(e, mapping);
    if (!text) {
      plan.skipped.push_back(e.path);
      continue;
    }
    // A non-plain part fails the whole plan rather than skipping the entry.
    auto dest = below_wtf(wtf, *text);
    if (!dest) return std::unexpected(Error{fmt::format(msg::bad_destination, *text)});
    const auto bytes = contents.files.find(e.path);
    // An entry the contents lack gets empty bytes; contents from read_settings_backup hold every
    // listed path.
    plan.items.push_back(RestoreItem{std::move(*dest), std::move(*text),
                                     bytes == contents.files.end() ? std::string() : bytes->second, e.kind, e.path});
  }
  return plan;
}

std::optional<fs::path> install_root_of(const fs::path& wtf) { return path_parts::grandparent(wtf); }

std::expected<RestorePlan, Error> preview_restore(const fs::path& wtf, const GameProbe& probe, const fs::path& zip,
                                                  const Mapping& mapping) {
  RestorePlan out;
  out.game = probe();
  auto contents = read_settings_backup(zip);
  if (!contents) return std::unexpected(std::move(contents.error()));
  auto plan = plan_restore(wtf, *contents, mapping);
  if (!plan) return std::unexpected(std::move(plan.error()));

  for (const auto& item : plan->items) {
    PlanItem row{item.source, item.dest_text, item.kind, "create", 0, false};
    // Read once, as the restore reads it: the merge and the comparison use the same bytes.
    const auto now = current_at(wtf, item.dest_text);
    if (now && now->kind == Current::link) {
      // Nothing is read through the link either: the size is the backup's.
      row.action = "link";
      // is_regular_file follows links, so this tells whether the link leads to a file; the size is
      // the backup's bytes, merged with nothing.
      row.dest_exists = is_existing_file(item.dest);
      row.size = item.bytes.size();
      out.items.push_back(std::move(row));
      continue;
    }
    // A file that cannot be read (too large, no access) is there, merged as if it were empty.
    const bool read = now && now->kind == Current::file;
    // `!now` is a read error, so the row counts as an existing file; a `none` result leaves it
    // absent and the action stays "create".
    row.dest_exists = !now || read;
    const std::string content = restore_content(item.dest, item.kind, item.bytes, read ? now->bytes : "");
    row.size = content.size();
    if (row.dest_exists) {
      // Only bytes actually read and equal to the result are "unchanged"; an unreadable file
      // always shows as "merge" or "replace".
      if (read && now->bytes == content) {
        row.action = "unchanged";
      } else {
        row.action = restore_merges(item.dest, item.kind) ? "merge" : "replace";
      }
    }
    out.items.push_back(std::move(row));
  }
  out.skipped = std::move(plan->skipped);
  out.backup_created = contents->manifest.created;
  out.addon_version = contents->manifest.addon_version;
  return out;
}

std::expected<BackupOverview, Error> open_backup(const fs::path& zip, const std::expected<fs::path, Error>& wtf) {
  auto contents = read_settings_backup(zip);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (!wtf) return std::unexpected(wtf.error());
  BackupOverview out;
  out.here = scan_wtf_tree(*wtf);
  // Suggested before the manifest is moved out of `contents`, since the suggestion reads it there.
  out.suggested = suggest_mapping(contents->manifest, out.here);
  out.manifest = std::move(contents->manifest);
  return out;
}

}  // namespace settings_backup
