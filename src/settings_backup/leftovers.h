#pragma once

// Staged files that a killed restore or undo left beside their targets in WTF.

#include <filesystem>

namespace settings_backup {

// For every undo record whose "undo.json" reads, whatever its state, removes the staged sibling
// ("<stem>.zvt-restore-tmp") of each of its destinations when it is a regular file or a link (the
// link itself); nothing else is touched, and nothing behind a linked folder. Failures are passed
// over: the next run tries again.
// Call it only while the game is closed.
void remove_staged_leftovers(const std::filesystem::path& wtf, const std::filesystem::path& data_dir);

}  // namespace settings_backup
