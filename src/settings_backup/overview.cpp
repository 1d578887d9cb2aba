/*
 * Builds the read-only settings overview. list_location verifies each zip of one folder into a
 * list entry, and list_backups runs it over Documents and then OneDrive. list_undo_records gathers
 * the undo records, and settings_overview joins both with a WTF scan and the game check. A zip
 * that fails to verify is still listed with empty manifest fields, and a missing WTF folder leaves
 * only that part empty.
 */
#include "settings_backup/overview.h"

#include <algorithm>
#include <string>
#include <utility>

#include "paths/paths.h"
#include "settings_backup/read.h"
#include "util/path_parts.h"
#include "util/text.h"
#include "util/utf8.h"

namespace settings_backup {
namespace {

// `room` is the one buffer every entry of every zip is verified through.
void list_location(const fs::path& folder, const char* label, std::string& room, std::vector<BackupListEntry>& out) {
  for (const auto& file : sorted_files(folder)) {
    if (!text::unicode_lower(file.name).ends_with(".zip")) continue;
    // Starts from the unverified defaults, so a failed verification still lists the zip with no
    // version, no date and 0 files.
    BackupListEntry entry{std::nullopt, std::nullopt, 0, label, file.name, utf8::lossy(file.path.string())};
    if (auto manifest = verify_settings_backup(file.path, room)) {
      entry.addon_version = std::move(manifest->addon_version);
      entry.created = std::move(manifest->created);
      entry.files = manifest->files.size();
    }
    out.push_back(std::move(entry));
  }
}

}  // namespace

std::vector<BackupListEntry> list_backups(const fs::path& local_folder, const std::optional<fs::path>& onedrive_folder) {
  std::vector<BackupListEntry> out;
  std::string room;
  list_location(local_folder, "Documents", room, out);
  if (onedrive_folder) list_location(*onedrive_folder, "OneDrive", room, out);
  // Equal names keep their order: the Documents copy first.
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return a.name > b.name; });
  return out;
}

std::vector<UndoListEntry> list_undo_records(const fs::path& data_dir) {
  const Listing folders = sorted_subfolders(data_dir / undo_folder_name);
  std::vector<UndoListEntry> out;
  std::size_t cursor = 0;
  while (auto record = next_undo_record(folders, cursor)) out.push_back(std::move(*record));
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) { return a.id > b.id; });
  return out;
}

SettingsOverview settings_overview(const std::optional<fs::path>& wtf, const fs::path& local_folder,
                                   const std::optional<fs::path>& onedrive_folder, const fs::path& data_dir,
                                   const GameCheck& game_check) {
  SettingsOverview out;
  out.backups = list_backups(local_folder, onedrive_folder);
  out.folder = utf8::lossy(local_folder.string());
  if (onedrive_folder) out.onedrive = utf8::lossy(onedrive_folder->string());
  out.undos = list_undo_records(data_dir);
  if (wtf) out.here = scan_wtf_tree(*wtf);
  // WTF sits in the game folder, which sits in the install folder.
  out.game = game_check(wtf ? path_parts::grandparent(*wtf) : std::nullopt);
  return out;
}

}  // namespace settings_backup
