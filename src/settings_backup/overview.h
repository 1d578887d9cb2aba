#pragma once

// The overview of settings backups: where they are kept, every backup zip of both folders with
// what its manifest says, the undo records of earlier restores, this PC's accounts and characters
// and whether the game runs. It reads only and never fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paths/game.h"
#include "settings_backup/undo_record.h"
#include "settings_backup/wtf.h"

namespace settings_backup {

namespace fs = std::filesystem;

struct BackupListEntry {
  std::optional<std::string> addon_version;  // null when the zip does not verify
  std::optional<std::string> created;        // null when the zip does not verify
  std::uint64_t files = 0;                   // 0 when the zip does not verify
  std::string location;                      // "Documents" or "OneDrive"
  std::string name;
  std::string path;
};

struct SettingsOverview {
  std::vector<BackupListEntry> backups;  // by name, greatest first (stable)
  std::string folder;
  paths::GameStatus game;
  WtfTree here;  // empty when the WTF folder cannot be worked out
  std::optional<std::string> onedrive;
  std::vector<UndoListEntry> undos;  // by id, greatest first (stable)
};

// The game check with an install root, or by process names alone.
using GameCheck = std::function<paths::GameStatus(const std::optional<fs::path>& root)>;

// Every zip (name ending in ".zip" in any case) of the local and then the OneDrive folder,
// verified one by one.
std::vector<BackupListEntry> list_backups(const fs::path& local_folder, const std::optional<fs::path>& onedrive_folder);

// The readable records below the data folder's "settings-restore-undo".
std::vector<UndoListEntry> list_undo_records(const fs::path& data_dir);

SettingsOverview settings_overview(const std::optional<fs::path>& wtf, const fs::path& local_folder,
                                   const std::optional<fs::path>& onedrive_folder, const fs::path& data_dir,
                                   const GameCheck& game_check = paths::game_status);

}  // namespace settings_backup
