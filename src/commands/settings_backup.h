#pragma once

// The bodies of `settings_backup` and `settings_info`: they load the settings and find the
// folders, then run the settings backup module.

#include <expected>

#include "settings_backup/create.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

// Loads the settings; the OneDrive folder is looked up only when a copy is asked for.
std::expected<settings_backup::BackupResult, Error> settings_backup_body(bool include_ui, bool copy_onedrive);

// Never fails: what cannot be read is shown as missing.
Json settings_info_body();

}  // namespace commands
