/*
 * Fixed sentences shown for the add-on backups and the rollback. The ones holding {} are fmt
 * templates that take a file path, a backup id or a folder name.
 */
#pragma once

// Sentences of the add-on backups and the rollback.
namespace install::backup_msg {

inline constexpr char copy_not_verified[] = "the backup copy did not verify; nothing was changed";
inline constexpr char bad_id[] = "bad backup id";
inline constexpr char file_changed[] = "backup file changed: {}";
inline constexpr char restored[] = "Restored backup {}.";
inline constexpr char folder_not_guide[] = "the backup names a folder that is not the guide's: {}";
inline constexpr char sum_outside[] = "the backup's checksum list names a file outside its folders: {}";

}  // namespace install::backup_msg
