#pragma once

// The pack journal: the record of one swap of the pack's AddOns folder, kept in
// pack-journal.json in the data folder until the install ends, so that the next pack install can
// put the previous folder back after a crash.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "manifest/manifest.h"
#include "pack/pack.h"
#include "paths/paths.h"
#include "util/error.h"

namespace pack {

namespace fs = std::filesystem;

inline constexpr char pack_journal_name[] = "pack-journal.json";

struct PackJournal {
  // A rename announced before it is made, so that a crash between the rename and the record
  // after it cannot hide the move from the recovery ("old": the installed folder into the
  // staging folder; "new": the new folder into AddOns). Written only while a rename is under way.
  enum class Moving { none, old_folder, new_folder };

  std::string stamp;
  std::string staging;
  std::string folder;
  bool moved_old = false;
  bool moved_new = false;
  bool done = false;
  Moving moving = Moving::none;
};

fs::path pack_journal_path(const fs::path& data_dir);

// Pretty-printed, the six keys in field order ("moving" after them while a rename is under way).
std::string pack_journal_text(const PackJournal& journal);

// Keys in any order, other keys ignored; a missing or repeated key, a wrong type or text after
// the object is an error. The positional-array form is accepted.
std::expected<PackJournal, Error> read_pack_journal(std::string_view text);

// Replaces pack-journal.json. Fails with "file error: …".
std::expected<void, Error> write_pack_journal(const fs::path& data_dir, const PackJournal& journal);

// Moves the installed pack folder (when there is one) into `old`, then the new folder into its
// place, recording each rename in the journal after it is made, and checks the installed folder
// against `expected`. Does not recover by itself: on failure the caller runs recover_pack_install.
std::expected<void, Error> swap_pack_folder(const fs::path& old, const fs::path& target,
                                                            const manifest::PackEntry& pack, PackJournal& journal,
                                                            const paths::InstallContext& ctx,
                                                            const fs::path& new_folder,
                                                            const std::map<std::string, TreeEntry>& expected);

// Finishes or undoes the swap that pack-journal.json describes. Gives "A map art install from {}
// did not finish; the previous folder was put back." when it undid one, nothing otherwise. A
// journal that is not a valid record, names another folder than the pack's, or whose staging
// folder is not one plain folder in this AddOns folder's staging root is deleted, and no folder is
// touched because of it.
std::expected<std::optional<std::string>, Error> recover_pack_install(
    const paths::InstallContext& ctx);

}  // namespace pack
