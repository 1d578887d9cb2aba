#include "pack/journal.h"

#include <system_error>

#include "fsx/fsx.h"
#include "install/durable.h"
#include "install/hooks.h"
#include "pack/messages.h"

namespace pack {
namespace {

std::expected<void, install::InstallError> file_step(std::expected<void, fsx::FileError> r) {
  if (!r) return std::unexpected(install::from_file(r.error()));
  return {};
}

std::expected<void, install::InstallError> record(const fs::path& data_dir, const PackJournal& journal,
                                                  std::string_view point) {
  auto written = write_pack_journal(data_dir, journal);
  if (written) install::crash_point(point);
  return written;
}

// One rename: announced in the journal, made, flushed in both folders, then recorded.
std::expected<void, install::InstallError> journalled_move(const fs::path& data_dir, PackJournal& journal,
                                                           PackJournal::Moving move, const fs::path& from,
                                                           const fs::path& to) {
  const bool old_folder = move == PackJournal::Moving::old_folder;
  journal.moving = move;
  if (auto r = record(data_dir, journal, old_folder ? "journal: moving old" : "journal: moving new"); !r) return r;
  if (auto r = file_step(fsx::move_path(from, to)); !r) return r;
  install::crash_point(old_folder ? "rename old" : "rename new");
  if (auto r = file_step(install::sync_folder(from.parent_path())); !r) return r;
  if (auto r = file_step(install::sync_folder(to.parent_path())); !r) return r;
  (old_folder ? journal.moved_old : journal.moved_new) = true;
  journal.moving = PackJournal::Moving::none;
  return record(data_dir, journal, old_folder ? "journal: moved old" : "journal: moved new");
}

}  // namespace

std::expected<void, install::InstallError> swap_pack_folder(const fs::path& old, const fs::path& target,
                                                            const manifest::PackEntry& pack, PackJournal& journal,
                                                            const paths::InstallContext& ctx,
                                                            const fs::path& new_folder,
                                                            const std::map<std::string, TreeEntry>& expected) {
  // The unpacked files must be on the disk before a rename makes them the installed pack.
  if (auto r = file_step(install::sync_file_system(new_folder)); !r) return r;
  if (auto r = file_step(fsx::make_dirs(old)); !r) return r;
  if (auto r = file_step(install::sync_folder(old.parent_path())); !r) return r;
  std::error_code ec;
  if (fs::exists(target, ec)) {
    auto moved = journalled_move(ctx.data_dir, journal, PackJournal::Moving::old_folder, target, old / pack.folder);
    if (!moved) return moved;
  }
  auto moved = journalled_move(ctx.data_dir, journal, PackJournal::Moving::new_folder, new_folder, target);
  if (!moved) return moved;
  auto installed = tree_of(target);
  if (!installed) return std::unexpected(installed.error());
  if (!same_tree(installed->entries, expected)) return std::unexpected(install::build_check(msg::tree_mismatch));
  return {};
}

}  // namespace pack
