#include "swap/swap.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "paths/folders.h"
#include "paths/game.h"
#include "swap/durable.h"
#include "swap/engine.h"
#include "swap/messages.h"
#include "swap/place.h"
#include "util/utf8.h"

namespace swap {
namespace {

// One journalled rename of a guide folder, the move named in the journal while it is under way.
std::expected<void, Error> move_folder(const paths::InstallContext& ctx, Journal& journal, PendingMove move,
                                       const fs::path& from, const fs::path& to) {
  const WriteJournal announce = [&] {
    journal.moving = move;
    return write_journal(ctx.data_dir, journal);
  };
  const WriteJournal settle = [&] {
    auto& list = move.to == PendingMove::To::old ? journal.moved_out : journal.moved_in;
    list.push_back(move.name);
    journal.moving.reset();
    return write_journal(ctx.data_dir, journal);
  };
  return journalled_move(from, to, ctx.addons_dir, announce, settle, MovePoints{"journal: moving", "rename", "journal: moved"});
}

// The installed folders out to "old", then the new ones in; any failure here is followed by a recovery.
std::expected<void, Error> move_all(const paths::InstallContext& ctx, const fs::path& staging,
                                           const std::vector<std::string>& folders, Journal& journal) {
  const fs::path old = staging / staging_old;
  for (const auto name_view : paths::addon_folders) {
    const std::string name(name_view);
    if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return closed;
    if (!something_at(ctx.addons_dir / name)) continue;
    auto moved = move_folder(ctx, journal, PendingMove{name, PendingMove::To::old}, ctx.addons_dir / name,
                                 old / name);
    if (!moved) return moved;
  }
  for (const auto& name : folders) {
    auto moved = move_folder(ctx, journal, PendingMove{name, PendingMove::To::addons},
                                 staging / staging_new / name, ctx.addons_dir / name);
    if (!moved) return moved;
  }
  return {};
}

// Refuses, before anything changes, a swap whose journal the recovery would not trust.
std::expected<void, Error> check_swap(const paths::InstallContext& ctx, const fs::path& staging,
                                             const std::vector<std::string>& folders, const Journal& journal) {
  for (const auto& name : folders) {
    if (!paths::is_guide_folder(name)) return std::unexpected(Error{fmt::format(msg::not_guide_folder, name)});
  }
  // Refused before the journal names the place, or its recovery would be refused too.
  if (auto refused = fsx::refuse_wtf(staging, fsx::addons_rule_folder(ctx.addons_dir)); !refused) {
    return std::unexpected(fsx::file_failure(refused.error()));
  }
  const std::string shown = utf8::lossy(staging.string());
  auto place = swap_place(journal, MustExist::yes);
  std::error_code ec;
  if (!utf8::is_valid(staging.string()) || !place || !fs::equivalent(place->addons, ctx.addons_dir, ec)) {
    return std::unexpected(Error{fmt::format(msg::not_recoverable_place, shown)});
  }
  return {};
}

}  // namespace

std::string stamp_now() { return timefmt::stamp_millis(install_now()); }

fs::path staging_root(const fs::path& addons) { return addons / staging_root_name; }

fs::path addons_of(const fs::path& staging) { return staging.parent_path().parent_path(); }

std::expected<void, Error> check_place(const paths::InstallContext& ctx) {
  const fs::path root = staging_root(ctx.addons_dir);
  std::error_code ec;
  if (!utf8::is_valid(root.string()) || !is_addons_place(ctx.addons_dir) || !fs::is_directory(ctx.addons_dir, ec) ||
      (something_at(root) && !is_real_folder(root))) {
    return std::unexpected(Error{fmt::format(msg::not_recoverable_place, utf8::lossy(root.string()))});
  }
  return {};
}

std::expected<fs::path, Error> claim_staging(const fs::path& addons, std::string_view base) {
  const fs::path root = staging_root(addons);
  const fs::path rule = fsx::addons_rule_folder(addons);
  if (auto refused = fsx::refuse_wtf(root, rule); !refused) return std::unexpected(fsx::file_failure(refused.error()));
  if (::mkdir(root.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(fsx::file_failure(fsx::path_error(errno, root)));
  }
  // Made by a mkdir that does not follow a link, and looked at without following one: a planted
  // link must not carry an unpacked build (or its debris) to another folder.
  if (!is_real_folder(root)) {
    return std::unexpected(Error{fmt::format(msg::not_recoverable_place, utf8::lossy(root.string()))});
  }
  auto claimed = claim_folder(root, base, rule);
  if (!claimed) return std::unexpected(fsx::file_failure(claimed.error()));
  return *claimed;
}

std::expected<fs::path, Error> staging_dir(const fs::path& addons) { return claim_staging(addons, stamp_now()); }

std::expected<void, Error> swap_folders(const paths::InstallContext& ctx, const fs::path& staging,
                                               const std::vector<std::string>& folders) {
  Journal journal{stamp_now(), staging.string(), {}, {}, false, std::nullopt};
  if (auto checked = check_swap(ctx, staging, folders, journal); !checked) return checked;
  // The unpacked files must be on the disk before renames make them the installed add-on.
  if (auto r = file_step(sync_file_system(staging)); !r) return r;
  const WriteJournal write = [&] { return write_journal(ctx.data_dir, journal); };
  if (auto r = record(write, "journal: start"); !r) return r;
  if (auto r = file_step(fsx::make_dirs(staging / staging_old, fsx::addons_rule_folder(ctx.addons_dir))); !r) return r;
  if (auto r = file_step(sync_folder(staging)); !r) return r;

  if (auto moved = move_all(ctx, staging, folders, journal); !moved) {
    auto recovered = recover_install(ctx);
    if (!recovered) return std::unexpected(recovered.error());
    return moved;
  }
  journal.done = true;
  return record(write, "journal: done");
}

void discard_staging(const fs::path& staging) {
  (void)fsx::remove_tree(staging, fsx::addons_rule_folder(addons_of(staging)));
}

}  // namespace swap
