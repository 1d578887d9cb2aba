/*
 * Moves a staged pack folder into the AddOns folder through journalled renames, so an interrupted
 * swap can be told apart from the pack journal. swap_pack_folder syncs the staged files, makes and
 * syncs the folder that receives the old copy, moves any installed folder aside, moves the new one
 * into place, then rehashes the installed tree and compares it with the staged one. move_folder
 * writes the journal before and after each rename.
 */
#include "pack/journal.h"

#include <system_error>

#include "archive/errors.h"
#include "fsx/fsx.h"
#include "pack/messages.h"
#include "swap/durable.h"
#include "swap/engine.h"

namespace pack {
namespace {

// One journalled rename of the pack folder, the move named in the journal while it is under way.
std::expected<void, Error> move_folder(const paths::InstallContext& ctx, PackJournal& journal, PackJournal::Moving move,
                                       const fs::path& from, const fs::path& to) {
  const bool old_folder = move == PackJournal::Moving::old_folder;
  // Written before the rename: journal.moving names this move, so a journal read later shows which
  // rename was under way.
  const swap::WriteJournal announce = [&] {
    journal.moving = move;
    return write_pack_journal(ctx.data_dir, journal);
  };
  // Written after the rename: sets the matching moved flag and clears moving. The journal is
  // shared by reference, so moved_old stays set when the new folder's move writes it again.
  const swap::WriteJournal settle = [&] {
    (old_folder ? journal.moved_old : journal.moved_new) = true;
    journal.moving = PackJournal::Moving::none;
    return write_pack_journal(ctx.data_dir, journal);
  };
  // Labels for journalled_move's three steps, in the same order as announce, rename and settle.
  const swap::MovePoints points = old_folder
                                      ? swap::MovePoints{"journal: moving old", "rename old", "journal: moved old"}
                                      : swap::MovePoints{"journal: moving new", "rename new", "journal: moved new"};
  return swap::journalled_move(from, to, ctx.addons_dir, announce, settle, points);
}

}  // namespace

std::expected<void, Error> swap_pack_folder(const fs::path& old, const fs::path& target,
                                            const manifest::PackEntry& pack, PackJournal& journal,
                                            const paths::InstallContext& ctx, const fs::path& new_folder,
                                            const std::map<std::string, TreeEntry>& expected) {
  // The unpacked files must be on the disk before a rename makes them the installed pack.
  if (auto r = swap::file_step(swap::sync_file_system(new_folder)); !r) return r;
  // The old folder is made and its parent synced before any rename targets a path inside it.
  if (auto r = swap::file_step(fsx::make_dirs(old, fsx::addons_rule_folder(ctx.addons_dir))); !r) return r;
  if (auto r = swap::file_step(swap::sync_folder(old.parent_path())); !r) return r;
  std::error_code ec;
  // Only an existing installed folder is moved aside; on a first install, or if the check errors,
  // the new folder goes straight to target.
  if (fs::exists(target, ec)) {
    auto moved = move_folder(ctx, journal, PackJournal::Moving::old_folder, target, old / pack.folder);
    if (!moved) return moved;
  }
  auto moved = move_folder(ctx, journal, PackJournal::Moving::new_folder, new_folder, target);
  if (!moved) return moved;
  auto installed = tree_of(target);
  if (!installed) return std::unexpected(installed.error());
  // Checked after the rename: any difference in names, sizes or digests from the staged tree fails
  // the install.
  if (!same_tree(installed->entries, expected)) return std::unexpected(archive::failed_check(msg::tree_mismatch));
  return {};
}

}  // namespace pack
