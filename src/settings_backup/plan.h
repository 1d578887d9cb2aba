#pragma once

// Turning a verified backup and a mapping into the writes a restore makes below WTF, and the
// preview that says what each write would do. Nothing here writes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/below.h"
#include "fsx/file_error.h"
#include "paths/game.h"
#include "settings_backup/mapping.h"
#include "settings_backup/read.h"
#include "settings_backup/wtf.h"
#include "util/error.h"

namespace settings_backup {

namespace fs = std::filesystem;

// One planned write.
struct RestoreItem {
  fs::path dest;          // the WTF folder joined with each part of dest_text
  std::string dest_text;  // below WTF, "/" separated
  std::string bytes;      // the backup's content of the file
  std::string kind;
  std::string source;  // the zip entry name
};

struct PlannedRestore {
  std::vector<RestoreItem> items;     // in the manifest's order
  std::vector<std::string> skipped;  // entry names without a mapping, in the manifest's order
};

// The text cut at every "/" (an empty text is one empty part).
std::vector<std::string> split_slashes(std::string_view text);

// The WTF folder joined with each "/"-part of `dest_text`; nothing when a part is not a plain name.
std::optional<fs::path> below_wtf(const fs::path& wtf, std::string_view dest_text);

// The file a dest text names below WTF, walked there without following links; nothing when a
// part is not a plain name.
std::optional<fsx::Below> wtf_file(const fs::path& wtf, std::string_view dest_text);

// What lies at a destination now, found without following a link below WTF.
struct Current {
  enum Kind { none, file, link } kind = none;  // none: nothing, a folder, or no regular file
  std::string bytes;                           // a file's bytes, read whole
};

// The destination's current state: a link on the way (as `is_behind_link` finds it, or met while
// reading) is `link`; a regular file is read whole under `max_current_file`.
std::expected<Current, fsx::FileError> current_at(const fs::path& wtf, std::string_view dest_text);

// What a failed read or write at a destination shows: a link met on the way is told as such
// ("{} is a link or lies in a linked folder"), anything else by the system's text.
std::string failure_text(const fsx::FileError& e, std::string_view dest_text);

// True when the destination, or a folder on its way down from WTF, is a symbolic link. A restore
// and an undo never write or remove there: the change would land wherever the link points,
// perhaps outside WTF, or replace the user's link with a plain file. A path that stops existing
// part of the way is not behind a link (the missing folders are made fresh).
bool is_behind_link(const fs::path& wtf, std::string_view dest_text);

// The largest file on this PC a restore reads to compare with what it would write.
inline constexpr std::uint64_t max_current_file = 1ull << 30;

// Fails with "bad destination: {}" when a part of a destination is not a plain name.
std::expected<PlannedRestore, Error> plan_restore(const fs::path& wtf, const BackupContents& contents,
                                                  const Mapping& mapping);

// The folder that holds the game folder (the WTF folder's grandparent), which the game check
// searches for running game programs; nothing when the path is too short.
std::optional<fs::path> install_root_of(const fs::path& wtf);

using GameProbe = std::function<paths::GameStatus()>;

// One row of the preview.
struct PlanItem {
  std::string source;
  std::string dest;
  std::string kind;
  std::string action;  // "create", "unchanged", "replace", "merge" or "link" (never written)
  std::uint64_t size = 0;
  bool dest_exists = false;
};

struct RestorePlan {
  std::vector<PlanItem> items;
  std::vector<std::string> skipped;
  paths::GameStatus game;
  std::string backup_created;
  std::optional<std::string> addon_version;
};

// The preview of restoring `zip` into `wtf`: the game asked first, then the backup read and
// planned; what each write would do is judged against the files as they are now.
std::expected<RestorePlan, Error> preview_restore(const fs::path& wtf, const GameProbe& probe, const fs::path& zip,
                                                  const Mapping& mapping);

// What opening a backup shows: this PC's folders, the verified manifest and the proposed mapping.
struct BackupOverview {
  WtfTree here;
  Manifest manifest;
  Mapping suggested;
};

// The backup's errors come first, then the WTF folder's (`wtf` as its lookup gave it).
std::expected<BackupOverview, Error> open_backup(const fs::path& zip, const std::expected<fs::path, Error>& wtf);

}  // namespace settings_backup
