#pragma once

// The JSON of the settings backup commands: the put operations for a backup's files and
// characters, the `settings_backup` result written in record order, and the `settings_info`
// overview as a free-form value (keys in byte order at every depth).

#include <span>
#include <string_view>

#include "settings_backup/create.h"
#include "settings_backup/document.h"
#include "settings_backup/overview.h"
#include "util/json_write.h"

namespace commands {

// "files": one object per Entry, with the nine members ("account", "realm", "character" null
// when absent).
void json_put_backup_files(Json& object, std::span<const settings_backup::Entry> files);
// "characters": one {"account", "realm", "character"} object per character.
void json_put_characters(Json& object, std::span<const settings_backup::CharRef> characters);

// This PC's accounts, realms and characters as nested [name, [...]] pairs.
Json wtf_tree_json(const settings_backup::WtfTree& tree);

// {"zip", "onedriveZip", "manifest", "note"}, the manifest with its ten keys in record order.
OrderedJson backup_result_json(const settings_backup::BackupResult& result);

// {"backups", "folder", "game", "here", "onedrive", "undos"}.
Json settings_info_json(const settings_backup::SettingsOverview& overview);

}  // namespace commands
