#pragma once

// Writing the undo record of a settings restore, and putting back what a restore changed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings_backup/plan.h"
#include "settings_backup/undo_record.h"
#include "util/error.h"
#include "util/json_write.h"

namespace settings_backup {

namespace fs = std::filesystem;

// The records in field order; an absent sha256Before is null.
OrderedJson undo_file_json(const UndoFile& file);
OrderedJson undo_manifest_json(const UndoManifest& manifest);

// The bytes of "undo.json": two-space indent, no line feed after the final brace.
std::string serialize_undo_manifest(const UndoManifest& manifest);

// "<record>/undo.json", and where the copy of a replaced file lies in the record (nothing for a
// dest text that is no plain path).
fs::path undo_manifest_path(const fs::path& record);
std::optional<fs::path> undo_copy_path(const fs::path& record, std::string_view dest_text);

// Puts back, from the last recorded file to the first, what one restore replaced or created, then
// marks the record undone; gives the dest texts put back. The user's undo (force false) refuses
// an undone record and stops at a file changed since the restore. The rollback of a failed
// restore (force true) puts back, without that test, every destination on its `written` list
// and passes over every other one, which the restore never touched. Nothing behind a link in WTF
// is touched: the user's undo stops there as at a changed file, and the rollback fails with the
// link's text. Any error stops at once with the record still open. While the game runs the
// user's undo gives "World of Warcraft is running ({names}). Nothing was written."; the rollback
// gives the same without its last sentence, since the restore it undoes may have written.
std::expected<std::vector<std::string>, Error> undo_restore(const fs::path& wtf, const fs::path& record,
                                                            const GameProbe& probe, bool force,
                                                            const std::vector<std::string>& written = {});

}  // namespace settings_backup
