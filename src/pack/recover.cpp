#include "pack/journal.h"

#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "pack/messages.h"
#include "paths/game.h"
#include "swap/durable.h"
#include "swap/engine.h"
#include "swap/hooks.h"
#include "swap/swap.h"
#include "util/path_parts.h"

namespace pack {
namespace {

using swap::file_step;
using swap::is_real_folder;
using swap::journal_cap;
using swap::something_at;

void remove_journal(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(pack_journal_path(data_dir), ec);
}

// The journal's staging folder when the journal is one this install could have written: the
// pack's own folder, and a staging folder that is one plain name in this AddOns folder's staging
// root. Anything else is not trusted to move or remove a folder.
std::optional<fs::path> trusted_staging(const paths::InstallContext& ctx, const PackJournal& journal) {
  if (journal.folder != maps_folder) return std::nullopt;
  const auto converted = path_parts::from_text(journal.staging);
  if (!converted) return std::nullopt;
  const fs::path& staging = *converted;
  if (!swap::is_plain_name(staging.filename().string())) return std::nullopt;
  if (staging.parent_path().lexically_normal() != swap::staging_root(ctx.addons_dir).lexically_normal()) {
    return std::nullopt;
  }
  if (something_at(staging) && (!is_real_folder(staging.parent_path()) || !is_real_folder(staging))) {
    return std::nullopt;
  }
  return staging;
}

// Takes the new folder out when it went in, records that, then moves the previous folder back
// from "old". Recording the removal first keeps a second run from taking the folder it moved back
// for the new one.
std::expected<void, Error> undo_swap(const paths::InstallContext& ctx, const fs::path& staging,
                                                     PackJournal journal) {
  const fs::path rule = fsx::addons_rule_folder(ctx.addons_dir);
  const fs::path target = ctx.addons_dir / journal.folder;
  const fs::path old = staging / swap::staging_old / journal.folder;
  const fs::path fresh = staging / swap::staging_new / journal.folder;
  // An announced rename of the new folder happened when its source is gone and its target there.
  const bool new_in = journal.moved_new || (journal.moving == PackJournal::Moving::new_folder &&
                                            !something_at(fresh) && something_at(target));
  if (new_in) {
    if (auto r = file_step(fsx::remove_tree(target, rule)); !r) return r;
  }
  if (new_in || journal.moving != PackJournal::Moving::none) {
    journal.moved_new = false;
    journal.moving = PackJournal::Moving::none;
    if (auto r = file_step(swap::sync_folder(ctx.addons_dir)); !r) return r;
    if (auto r = write_pack_journal(ctx.data_dir, journal); !r) return r;
    swap::crash_point("journal: new removed");
  }
  // "old" only ever receives the installed folder, so whatever lies there is the previous pack,
  // recorded or not.
  if (something_at(old) && !something_at(target)) {
    if (auto r = file_step(fsx::move_path(old, target, rule)); !r) return r;
    swap::crash_point("rename back");
    if (auto r = file_step(swap::sync_folder(ctx.addons_dir)); !r) return r;
  }
  return file_step(fsx::remove_tree(staging, rule));
}

}  // namespace

std::expected<std::optional<std::string>, Error> recover_pack_install(
    const paths::InstallContext& ctx) {
  auto text = fsx::read_file(pack_journal_path(ctx.data_dir), journal_cap);
  if (!text) return std::nullopt;
  auto journal = read_pack_journal(*text);
  const auto staging = journal ? trusted_staging(ctx, *journal) : std::nullopt;
  if (!staging) {
    remove_journal(ctx.data_dir);
    return std::nullopt;
  }
  if (journal->done) {
    (void)fsx::remove_tree(*staging, fsx::addons_rule_folder(ctx.addons_dir));
    remove_journal(ctx.data_dir);
    return std::nullopt;
  }
  // Every unfinished swap keeps its staging folder until the recovery ends; without it the
  // previous folder is already back (a recovery stopped before deleting the journal), so there
  // is nothing to undo.
  if (!is_real_folder(*staging)) {
    remove_journal(ctx.data_dir);
    return std::nullopt;
  }
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return std::unexpected(closed.error());
  if (auto undone = undo_swap(ctx, *staging, *journal); !undone) return std::unexpected(undone.error());
  remove_journal(ctx.data_dir);
  return fmt::format(msg::recovered, journal->stamp);
}

}  // namespace pack
