/*
 * Holds every sentence the settings backup module shows, as fmt templates grouped by the step that
 * raises them. Each `{}` is filled in order by the caller, so the arguments at each use must match
 * the template in count and order. The `fail` helper in read.cpp passes templates through
 * fmt::runtime because it takes them as plain pointers, while plan.cpp formats them directly.
 */
#pragma once

// Every sentence the settings backup module shows, as fmt templates.

namespace settings_backup::msg {

// Reading a backup zip.
inline constexpr char not_a_zip[] = "not a readable zip: {}";
inline constexpr char unexpected_entry[] = "unexpected entry in the backup: {}";
inline constexpr char file_too_large[] = "file too large in the backup: {}";
inline constexpr char backup_too_large[] = "backup too large";
// Used when an entry gives more or fewer bytes than its declared size, which read_entries sees as
// a too_long or too_short read.
inline constexpr char entry_length[] = "the backup entry {} does not hold the size its zip directory gives";
inline constexpr char no_manifest[] = "the backup has no manifest.json";
inline constexpr char manifest_unreadable[] = "manifest unreadable: {}";
inline constexpr char not_a_backup[] = "not a Tamsel's Zozir settings backup";
// The argument is only the quoted start of the manifest's path, as checked_files passes it through
// json::quoted_part.
inline constexpr char missing_file[] = "missing from the backup: {}";
inline constexpr char damaged[] = "the backup is damaged (checksum mismatch): {}";
inline constexpr char not_restorable[] = "not a settings file the Manager restores: {}";
// Raised when the zip stores more entries than the manifest itself plus the distinct listed files.
inline constexpr char unlisted_files[] = "the backup has files that are not in its manifest";

// The manifest's JSON reading.
inline constexpr char unknown_variant[] = "unknown variant `{}`, expected {}";
// Four `{}`s, so every use passes four arguments in this order.
inline constexpr char list_too_long[] = "invalid length {}, expected at most {} {}{}";

// Finding the folders.
inline constexpr char no_wtf[] = "cannot find the WTF folder";

// Planning, restoring and undoing a restore.
inline constexpr char bad_destination[] = "bad destination: {}";
inline constexpr char needs_confirmation[] = "restore needs your confirmation after the preview";
// Its last sentence fits only a refusal before any write; once files are written,
// game_running_rollback goes inside rollback_failed instead.
inline constexpr char game_running[] = "World of Warcraft is running ({}). Nothing was written.";
// The refused rollback of a restore that has written files: it goes inside `rollback_failed`.
inline constexpr char game_running_rollback[] = "World of Warcraft is running ({})";
// Three arguments in order: what is running, the number of files written so far, and what goes in
// the parentheses after Undo.
inline constexpr char game_started[] = "World of Warcraft started running ({}). The restore stopped after {} file(s). Use Undo ({}) once the game is closed to put everything back.";
inline constexpr char check_failed[] = "restore check failed for {}";
inline constexpr char behind_link[] = "{} is a link or lies in a linked folder";
inline constexpr char undo_too_large[] = "restore too large to undo: its record would take {} bytes, at most {} can be read. Nothing was written.";
inline constexpr char rolled_back[] = "restore stopped: {}. Everything was put back.";
// Three parts: why the restore stopped, why putting it back failed, and the undo id.
inline constexpr char rollback_failed[] = "restore stopped: {}. Putting it back failed too: {}. Undo id: {}";
inline constexpr char already_undone[] = "this restore was already undone";
inline constexpr char bad_undo_path[] = "bad path in undo record";
inline constexpr char changed_after[] = "{} changed after the restore. Undo stopped so nothing newer is lost.";
inline constexpr char copy_damaged[] = "the undo copy is damaged";
inline constexpr char removal_outside_wtf[] = "restore removals only go inside WTF";
inline constexpr char bad_undo_id[] = "bad undo id";

// Making a backup.
inline constexpr char no_game_folder[] = "cannot work out the game folder from AddOns";
inline constexpr char wtf_not_found[] = "WTF folder not found: {}";
inline constexpr char folder_inside_game[] = "the settings backup folder must be outside the game folder";
inline constexpr char nothing_found[] = "no Tamsel's Zozir settings files were found";
inline constexpr char read_back_differs[] = "the backup zip did not read back correctly";
inline constexpr char onedrive_failed[] = "OneDrive copy failed: {}";
inline constexpr char cannot_compress[] = "cannot compress a file for the backup zip";

}  // namespace settings_backup::msg
