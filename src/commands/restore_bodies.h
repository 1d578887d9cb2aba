#pragma once

// The bodies of the settings restore commands: opening a backup, the preview, the restore and its
// undo. They find the WTF folder from the stored settings; the restore and the undo hold the
// operation lock for their whole run.

#include <expected>
#include <string>
#include <vector>

#include "commands/bodies.h"
#include "util/error.h"

namespace commands {

TextResult settings_backup_contents_body(const std::string& zip);
RecordResult settings_restore_plan_body(const std::string& zip, const Mapping& mapping);
RecordResult settings_restore_body(const std::string& zip, const Mapping& mapping, bool confirmed);
std::expected<std::vector<std::string>, Error> settings_undo_body(const std::string& undo_id);

}  // namespace commands
