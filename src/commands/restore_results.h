#pragma once

// The results of the settings restore commands: the opened backup as the text of a free-form
// value, and the preview and the restore as records in field order.

#include "settings_backup/plan.h"
#include "settings_backup/restore.h"
#include "util/json_write.h"

namespace commands {

// {"here", "manifest", "suggested"}, every object's keys in byte order, as compact JSON text.
// A manifest may list hundreds of thousands of records, so the text is written straight from
// them: a value built first would take several times the text's size.
std::string backup_overview_json(const settings_backup::BackupOverview& overview);

// "items", "skipped", "game", "backupCreated", "addonVersion".
OrderedJson restore_plan_json(const settings_backup::RestorePlan& plan);

// "written", "unchanged", "skipped", "undoId".
OrderedJson restore_result_json(const settings_backup::RestoreResult& result);

}  // namespace commands
