#include "swap/swap.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "paths/folders.h"
#include "paths/game.h"
#include "swap/durable.h"
#include "swap/engine.h"
#include "swap/messages.h"
#include "swap/place.h"
#include "util/path_parts.h"

namespace swap {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The journal's own AddOns folder may not be the configured one; its game is the one to ask.
paths::GameProbe probe_for(const paths::InstallContext& ctx, const fs::path& addons) {
  std::error_code ec;
  if (fs::equivalent(addons, ctx.addons_dir, ec)) return ctx.game_probe;
  std::optional<fs::path> install_folder;
  if (auto game = paths::game_folder_from_addons(addons)) install_folder = path_parts::parent(*game);
  return paths::game_probe_for(install_folder);
}

void remove_journal(const fs::path& data_dir) {
  std::error_code ec;
  fs::remove(journal_path(data_dir), ec);
}

// Removes what was moved in, records that, then moves every folder found in "old" back to a free
// place. Recording the removals first keeps a second run from taking a folder it already moved
// back for one it moved in.
std::expected<void, Error> undo_moves(const fs::path& data_dir, const SwapPlace& place, Journal journal) {
  const fs::path rule = fsx::addons_rule_folder(place.addons);
  const fs::path old = place.staging / staging_old;
  const fs::path fresh = place.staging / staging_new;
  std::vector<std::string> moved_in = journal.moved_in;
  if (journal.moving && journal.moving->to == PendingMove::To::addons) {
    const auto& name = journal.moving->name;
    // The announced rename happened when its source is gone and its target is there.
    if (!something_at(fresh / name) && something_at(place.addons / name)) moved_in.push_back(name);
  }
  for (const auto& name : moved_in) {
    if (auto removed = fsx::remove_tree(place.addons / name, rule); !removed) {
      return std::unexpected(fsx::file_failure(removed.error()));
    }
  }
  if (!moved_in.empty() || journal.moving) {
    journal.moved_in.clear();
    journal.moving.reset();
    if (auto sync = sync_folder(place.addons); !sync) return std::unexpected(fsx::file_failure(sync.error()));
    if (auto written = write_journal(data_dir, journal); !written) return written;
    crash_point("journal: moved in removed");
  }

  // The recorded folders first, in their order; then any guide folder that reached "old" without
  // its record.
  std::vector<std::string> back = journal.moved_out;
  for (const auto name : paths::addon_folders) {
    if (!contains(back, std::string(name))) back.emplace_back(name);
  }
  bool moved_any = false;
  for (const auto& name : back) {
    if (!something_at(old / name) || something_at(place.addons / name)) continue;
    if (auto moved = fsx::move_path(old / name, place.addons / name, rule); !moved) {
      return std::unexpected(fsx::file_failure(moved.error()));
    }
    moved_any = true;
    crash_point("rename back");
  }
  if (moved_any) {
    if (auto sync = sync_folder(place.addons); !sync) return std::unexpected(fsx::file_failure(sync.error()));
    if (auto sync = sync_folder(old); !sync) return std::unexpected(fsx::file_failure(sync.error()));
  }
  if (auto removed = fsx::remove_tree(place.staging, rule); !removed) return std::unexpected(fsx::file_failure(removed.error()));
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, Error> recover_install(const paths::InstallContext& ctx) {
  auto text = fsx::read_file(journal_path(ctx.data_dir), journal_cap);
  if (!text) return std::nullopt;
  auto journal = read_journal(*text);
  if (!journal) return std::nullopt;

  if (journal->done) {
    auto place = swap_place(*journal, MustExist::no);
    if (!place) return std::nullopt;
    discard_staging(place->staging);
    remove_journal(ctx.data_dir);
    return std::nullopt;
  }

  auto place = swap_place(*journal, MustExist::yes);
  if (!place) return std::nullopt;
  if (auto closed = paths::ensure_game_closed(probe_for(ctx, place->addons)); !closed) {
    return std::unexpected(closed.error());
  }
  if (auto undone = undo_moves(ctx.data_dir, *place, *journal); !undone) return std::unexpected(undone.error());
  remove_journal(ctx.data_dir);
  return fmt::format(msg::recovered, journal->stamp);
}

}  // namespace swap
