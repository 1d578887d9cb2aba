#pragma once

// Every sentence of the guide update, the guide download, the add-on backups and the rollback.
namespace install::msg {

// The steps an update reports.
inline constexpr char step_unpacked[] = "Unpacked {} files; folders {}; .toc versions and Lua syntax ok.";
inline constexpr char step_backed_up[] = "Backed up {} files to {}.";
inline constexpr char step_installed[] = "Installed {} and verified {} files.";

// Why an update stops.
inline constexpr char not_verified[] = "the installed files did not verify; the previous build was restored";
inline constexpr char download_name[] =
    "the release manifest names the download \"{}\", which is not a plain file name; nothing was downloaded";

// Backups.
inline constexpr char copy_not_verified[] = "the backup copy did not verify; nothing was changed";
inline constexpr char file_changed[] = "backup file changed: {}";
inline constexpr char sum_outside[] = "the backup's checksum list names a file outside its folders: {}";

// The rollback.
inline constexpr char bad_id[] = "bad backup id";
inline constexpr char folder_not_guide[] = "the backup names a folder that is not the guide's: {}";
inline constexpr char restored[] = "Restored backup {}.";

}  // namespace install::msg
