#pragma once

// The JSON of the settings backup commands: the `settings_backup` result written in record
// order, and the `settings_info` overview as a free-form value (keys in byte order at every depth).

#include "settings_backup/create.h"
#include "settings_backup/overview.h"
#include "util/json_write.h"

namespace commands {

// {"zip", "onedriveZip", "manifest", "note"}, the manifest with its ten keys in record order.
OrderedJson backup_result_json(const settings_backup::BackupResult& result);

// This PC's accounts, realms and characters as nested [name, [...]] pairs: the "here" of
// settings_info and of settings_backup_contents.
Json tree_json(const settings_backup::WtfTree& tree);

// {"backups", "folder", "game", "here", "onedrive", "undos"}.
Json settings_info_json(const settings_backup::SettingsOverview& overview);

}  // namespace commands
