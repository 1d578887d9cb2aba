#pragma once

// Restoring a verified settings backup into this PC's WTF folder, with an undo record written
// before anything in WTF changes, and the user's undo of such a restore.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "settings_backup/mapping.h"
#include "settings_backup/plan.h"
#include "util/error.h"
#include "util/time.h"

namespace settings_backup {

namespace fs = std::filesystem;

// Where a restore or an undo works: the WTF folder, the data folder holding the undo records,
// the game check (bound to the install root) and the clock that names records.
struct RestorePlace {
  fs::path wtf;
  fs::path data_dir;
  GameProbe probe;
  timefmt::Clock clock = timefmt::system_clock();
};

struct RestoreResult {
  std::vector<std::string> written;  // dest texts in write order
  std::uint64_t unchanged = 0;
  std::vector<std::string> skipped;
  std::vector<std::string> links;  // dest texts not written because of a link, once each, in plan order
  std::string undo_id;             // "undoId"
};

// "<data>/settings-restore-undo".
fs::path undo_root(const fs::path& data_dir);

// The backup stamp, or "{stamp}-{n}" (n = 2, 3, ...) while that name is taken, the stamp read
// afresh for each try.
std::string choose_undo_id(const fs::path& undo_root, const timefmt::Clock& clock);

// The restore after the lock and the WTF lookup: the confirmation, the game check, the staged
// files that killed runs left removed, the backup read and planned, the undo record, then every
// write checked by reading it back; a failed write or check puts back every file written so far
// and leaves the rest, which the restore never touched, as they are now. Destinations
// behind a link are left out; a link that appears meanwhile fails the write.
std::expected<RestoreResult, Error> restore_settings(const RestorePlace& place, const std::string& zip,
                                                     const Mapping& mapping, bool confirmed);

// The user's undo of the record named `undo_id`, once the game check has passed and the staged
// files that killed runs left are removed.
std::expected<std::vector<std::string>, Error> undo_settings(const RestorePlace& place, const std::string& undo_id);

}  // namespace settings_backup
