#pragma once

// The journalled swap of the guide's folders: a build (or a backup) staged inside the AddOns
// folder is swapped in by whole-folder renames, each announced in journal.json and recorded after
// it, so that a later run can always put the previous folders back.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/paths.h"
#include "swap/hooks.h"
#include "swap/journal.h"
#include "util/error.h"

namespace swap {

namespace fs = std::filesystem;

inline constexpr char staging_root_name[] = ".RevodizUriveZizivar-staging";
inline constexpr char staging_new[] = "new";
inline constexpr char staging_old[] = "old";

// The install clock's local time as "%Y%m%d-%H%M%S" followed by three digits of milliseconds.
std::string stamp_now();

// The staging root inside an AddOns folder.
fs::path staging_root(const fs::path& addons);

// The AddOns folder that holds a staging folder (inside its staging root).
fs::path addons_of(const fs::path& staging);

// Refuses, before anything is created, an AddOns folder whose swap the recovery would not trust:
// one that is not an existing ".../Interface/AddOns" folder without "." or ".." elements, or whose
// staging root is there as anything but a real folder.
std::expected<void, Error> check_place(const paths::InstallContext& ctx);

// Claims a new folder named `base` (or "{base}-2" …) inside the staging root, which is created as
// a real folder when missing and refused when it is a link. Fails with "file error: …" or the
// place's refusal.
std::expected<fs::path, Error> claim_staging(const fs::path& addons, std::string_view base);

// claim_staging with the name `stamp_now`.
std::expected<fs::path, Error> staging_dir(const fs::path& addons);

// Moves every guide folder present in the AddOns folder into the staging folder's "old", then
// `folders` from its "new" into the AddOns folder, journalling each move. A failure during the
// moves runs `recover_install` before returning (its own error wins when it fails too).
std::expected<void, Error> swap_folders(const paths::InstallContext& ctx, const fs::path& staging,
                                               const std::vector<std::string>& folders);

// Finishes or undoes the swap that journal.json describes. Gives "An install from {} did not
// finish; the previous add-on was put back." when it undid one; nothing when there was no usable
// journal or only clean-up to do. The journal names its own AddOns folder, which is the one worked
// on; a journal that names no existing Interface/AddOns folder holding its staging folder is left
// alone.
std::expected<std::optional<std::string>, Error> recover_install(const paths::InstallContext& ctx);

// Removes the staging folder, ignoring a failure of that.
void discard_staging(const fs::path& staging);

// Passes a step's result on; on an error the staging folder is removed first.
template <class T>
std::expected<T, Error> drop_staging_on_error(std::expected<T, Error> result, const fs::path& staging) {
  if (!result) discard_staging(staging);
  return result;
}

}  // namespace swap
