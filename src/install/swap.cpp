/*
 * Moves the guide's add-on folders between the AddOns folder and a staging folder under a journal,
 * so a swap stopped part-way can be recovered. swap_folders checks the journal's place, flushes
 * the staged files and writes a starting journal. move_all then takes each installed guide folder
 * out to "old" and moves the new folders in, each through journalled_move. The journal is
 * rewritten before and after each rename. On a failed move, recover_install runs before the error
 * is returned, and the done flag is set only once every move is recorded.
 */
#include "install/swap.h"

#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "install/durable.h"
#include "install/folders.h"
#include "install/recover_shared.h"
#include "install/swap_messages.h"
#include "install/swap_place.h"
#include "paths/game.h"
#include "util/utf8.h"

namespace install {
namespace {

std::expected<void, InstallError> file_step(std::expected<void, fsx::FileError> r) {
  if (!r) return std::unexpected(from_file(r.error()));
  return {};
}

std::expected<void, InstallError> record(const fs::path& data_dir, const Journal& journal, std::string_view point) {
  auto written = write_journal(data_dir, journal);
  // The crash point is reached only after a successful journal write, so it always follows a
  // recorded state.
  if (written) crash_point(point);
  return written;
}

// One journalled rename: announced, made, flushed in both folders, then recorded.
std::expected<void, InstallError> journalled_move(const fs::path& data_dir, Journal& journal, PendingMove move,
                                                  const fs::path& from, const fs::path& to) {
  // The pending move is saved before the rename, so after a crash between the two the journal
  // tells which folder may or may not have moved.
  journal.moving = move;
  if (auto r = record(data_dir, journal, "journal: moving"); !r) return r;
  if (auto r = file_step(fsx::move_path(from, to)); !r) return r;
  crash_point("rename");
  // Both parent folders are flushed so the rename is on disk before the journal records it as
  // done.
  if (auto r = file_step(sync_folder(from.parent_path())); !r) return r;
  if (auto r = file_step(sync_folder(to.parent_path())); !r) return r;
  auto& list = move.to == PendingMove::To::old ? journal.moved_out : journal.moved_in;
  list.push_back(move.name);
  // One journal write clears moving and adds the name to its list, so a saved journal never shows
  // a folder as both pending and moved.
  journal.moving.reset();
  return record(data_dir, journal, "journal: moved");
}

// The installed folders out to "old", then the new ones in; any failure here is followed by a recovery.
std::expected<void, InstallError> move_all(const paths::InstallContext& ctx, const fs::path& staging,
                                           const std::vector<std::string>& folders, Journal& journal) {
  const fs::path old = staging / staging_old;
  // All four guide folders are moved out, not only the ones the new build has, so no folder of an
  // older build stays beside the new ones.
  for (const auto name_view : addon_folders) {
    const std::string name(name_view);
    // The game is checked again before each move; this failure also makes swap_folders run the
    // recovery.
    if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return closed;
    // An absent folder is skipped, while a dangling link counts as present and is moved.
    if (!something_at(ctx.addons_dir / name)) continue;
    auto moved = journalled_move(ctx.data_dir, journal, PendingMove{name, PendingMove::To::old}, ctx.addons_dir / name,
                                 old / name);
    if (!moved) return moved;
  }
  for (const auto& name : folders) {
    auto moved = journalled_move(ctx.data_dir, journal, PendingMove{name, PendingMove::To::addons},
                                 staging / staging_new / name, ctx.addons_dir / name);
    if (!moved) return moved;
  }
  return {};
}

// Refuses, before anything changes, a swap whose journal the recovery would not trust.
std::expected<void, InstallError> check_swap(const paths::InstallContext& ctx, const fs::path& staging,
                                             const std::vector<std::string>& folders, const Journal& journal) {
  for (const auto& name : folders) {
    if (!is_guide_folder(name)) return std::unexpected(message(fmt::format(swap_msg::not_guide_folder, name)));
  }
  const std::string shown = utf8::lossy(staging.string());
  auto place = swap_place(journal, MustExist::yes);
  std::error_code ec;
  // fs::equivalent with an error code gives false when either path is missing, so that case is
  // refused as well.
  if (!utf8::is_valid(staging.string()) || !place || !fs::equivalent(place->addons, ctx.addons_dir, ec)) {
    return std::unexpected(message(fmt::format(swap_msg::not_recoverable_place, shown)));
  }
  return {};
}

}  // namespace

std::string stamp_now() { return timefmt::stamp_millis(install_now()); }

fs::path staging_root(const fs::path& addons) { return addons / staging_root_name; }

std::expected<fs::path, InstallError> staging_dir(const fs::path& addons) {
  auto claimed = claim_folder(staging_root(addons), stamp_now());
  if (!claimed) return std::unexpected(from_file(claimed.error()));
  return *claimed;
}

std::expected<void, InstallError> swap_folders(const paths::InstallContext& ctx, const fs::path& staging,
                                               const std::vector<std::string>& folders) {
  Journal journal{stamp_now(), staging.string(), {}, {}, false, std::nullopt};
  if (auto checked = check_swap(ctx, staging, folders, journal); !checked) return checked;
  // The unpacked files must be on the disk before renames make them the installed add-on.
  if (auto r = file_step(sync_file_system(staging)); !r) return r;
  // The starting journal is written before "old" is made, so the recovery knows the staging folder
  // from the first change on.
  if (auto r = record(ctx.data_dir, journal, "journal: start"); !r) return r;
  if (auto r = file_step(fsx::make_dirs(staging / staging_old)); !r) return r;
  if (auto r = file_step(sync_folder(staging)); !r) return r;

  if (auto moved = move_all(ctx, staging, folders, journal); !moved) {
    // Once the recovery succeeds, the move's own error is returned; a failed recovery's error is
    // returned in its place.
    auto recovered = recover_install(ctx);
    if (!recovered) return std::unexpected(recovered.error());
    return moved;
  }
  journal.done = true;
  return record(ctx.data_dir, journal, "journal: done");
}

bool toc_versions_match(const fs::path& root, const std::vector<std::string>& folders, std::string_view version) {
  for (const auto& name : folders) {
    const auto found = paths::toc_version(root / name);
    // A folder without a readable version counts as a mismatch.
    if (!found || *found != version) return false;
  }
  return true;
}

// Removal failures are ignored; the staging folder is then simply left behind.
void discard_staging(const fs::path& staging) { (void)fsx::remove_tree(staging); }

}  // namespace install
