/*
 * Updates the guide add-on from the release site. update_guide checks that the game is closed,
 * fetches the manifest, gets the archive (reusing a matching earlier one), runs any pending swap
 * recovery, checks the archive again and hands it to install_archive. install_archive unpacks into
 * a new staging folder, checks the build, makes a backup, hashes the staged files, swaps them in
 * and hashes the installed files. If those differ, the backup is restored. The report gathers the
 * version, the previous version, the backup id, the file count and the step sentences.
 */
#include "install/update.h"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "archive/build_check.h"
#include "archive/errors.h"
#include "archive/unzip.h"
#include "fsx/fsx.h"
#include "install/backup.h"
#include "install/download.h"
#include "install/messages.h"
#include "net/check_file.h"
#include "net/fetch_manifest.h"
#include "net/messages.h"
#include "paths/folders.h"
#include "paths/game.h"
#include "paths/messages.h"
#include "swap/journal.h"
#include "swap/swap.h"

namespace install {
namespace {

bool is_folder(const fs::path& p) {
  std::error_code ec;
  // An error reads as "no folder", and a link to a folder counts as a folder.
  return fs::is_directory(p, ec);
}

// An earlier archive that still matches the manifest is used again; anything else is fetched anew.
std::expected<void, Error> obtain_archive(const net::ReleaseSite& site, const manifest::FileEntry& entry,
                                          const fs::path& target, const fs::path& data_dir) {
  if (auto made = fsx::make_dirs(target.parent_path(), data_dir); !made) return std::unexpected(Error{made.error().text});
  std::error_code ec;
  // Only a regular file that passes check_file is reused; anything else is downloaded again.
  if (fs::is_regular_file(target, ec) && net::check_file(target, entry)) return {};
  auto written = download_hashed(site, entry, target);
  if (!written) return std::unexpected(std::move(written.error()));
  // The digest taken while writing is compared, so a fresh file is not read a second time here.
  return net::check_digest(*written, entry);
}

// Unpacks, checks, backs up, swaps and verifies. Until the swap, a failure removes this update's
// staging folder and leaves the installed add-on untouched.
std::expected<void, Error> install_archive(const paths::InstallContext& ctx, const fs::path& archive_path,
                                           UpdateReport& report) {
  // The AddOns folder must already exist; this code never creates it.
  if (!is_folder(ctx.addons_dir)) {
    return std::unexpected(Error{fmt::format(paths::msg::addons_missing, ctx.addons_dir.string())});
  }
  // A place the swap would refuse is refused before a build is unpacked and a backup is pruned.
  if (auto place = swap::check_place(ctx); !place) return place;
  auto staging = swap::staging_dir(ctx.addons_dir);
  if (!staging) return std::unexpected(staging.error());
  const fs::path fresh = *staging / swap::staging_new;

  auto written = archive::unzip_build(archive_path, fresh, paths::addon_folders, fsx::addons_rule_folder(ctx.addons_dir));
  if (!written) {
    // Each failure before the swap discards the staging folder; after the swap, the folder is left
    // to the swap and its recovery.
    swap::discard_staging(*staging);
    return std::unexpected(archive::as_error(written.error()));
  }
  // The folders check_build returns decide what is backed up, hashed, swapped and verified.
  auto folders = archive::check_build(fresh, report.version);
  if (!folders) {
    swap::discard_staging(*staging);
    return std::unexpected(archive::as_error(folders.error()));
  }
  report.steps.push_back(fmt::format(msg::step_unpacked, written->size(), fmt::join(*folders, ", ")));

  // Read before the swap, so it names the build being replaced.
  report.previous = paths::installed_addon_version(ctx.addons_dir);
  // The game may have started during unpacking, so it is checked again before the backup.
  if (auto closed = swap::drop_staging_on_error(paths::ensure_game_closed(ctx.game_probe), *staging); !closed) {
    return closed;
  }
  auto backup = swap::drop_staging_on_error(make_backup(ctx), *staging);
  if (!backup) return std::unexpected(backup.error());
  // When make_backup gives no backup, no id or step is reported, and a failed verification has
  // nothing to restore.
  if (*backup) {
    report.backup = (*backup)->id;
    report.steps.push_back(fmt::format(msg::step_backed_up, (*backup)->files, (*backup)->id));
  }
  // The keys hold folder and relative path with no root, so the staged map can be compared
  // directly with the installed one hashed after the swap.
  auto staged = swap::drop_staging_on_error(hash_folders(fresh, *folders), *staging);
  if (!staged) return std::unexpected(staged.error());

  // From here the staging folder belongs to the swap and its recovery.
  if (auto swapped = swap::swap_folders(ctx, *staging, *folders); !swapped) return swapped;
  auto installed = hash_folders(ctx.addons_dir, *folders);
  if (!installed) return std::unexpected(installed.error());

  // Verification needs each folder's .toc version to equal the manifest's, and the installed map
  // to equal the staged map exactly, with no file missing, added or changed.
  if (!paths::toc_versions_match(ctx.addons_dir, *folders, report.version) || *installed != *staged) {
    if (report.backup) {
      // If the restore fails, its error is returned instead of the failed check.
      if (auto restored = restore_backup(ctx, *report.backup); !restored) return std::unexpected(restored.error());
    }
    return std::unexpected(archive::failed_check(msg::not_verified));
  }
  if (auto removed = fsx::remove_tree(*staging, fsx::addons_rule_folder(ctx.addons_dir)); !removed) return std::unexpected(fsx::file_failure(removed.error()));
  std::error_code ignored;
  // The journal is removed only after staging is gone; a failure to remove it is ignored.
  fs::remove(swap::journal_path(ctx.data_dir), ignored);
  report.files = installed->size();
  report.steps.push_back(fmt::format(msg::step_installed, report.version, report.files));
  return {};
}

}  // namespace

std::expected<UpdateReport, Error> update_guide(const paths::InstallContext& ctx, const net::ReleaseSite& site) {
  // Nothing has been touched yet, and the text says so.
  if (const auto status = ctx.game_probe(); status.running) {
    return std::unexpected(Error{fmt::format(paths::msg::game_running_untouched, paths::running_names(status))});
  }

  auto release = net::fetch_manifest(site);
  if (!release) return std::unexpected(release.error());
  // The name is checked before it is joined to the downloads folder.
  if (auto plain = check_download_name(release->file.name); !plain) return std::unexpected(plain.error());
  const fs::path archive_path = download_target(ctx.data_dir, release->file);
  if (auto got = obtain_archive(site, release->file, archive_path, ctx.data_dir); !got) return std::unexpected(got.error());

  UpdateReport report;
  report.version = release->version;
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return std::unexpected(closed.error());
  // A journal left by an earlier interrupted swap is dealt with before this install starts its
  // own; its sentence, if any, becomes the first step.
  auto recovered = swap::recover_install(ctx);
  if (!recovered) return std::unexpected(recovered.error());
  if (*recovered) report.steps.push_back(**recovered);
  // Checked again even after a fresh download: the file is what gets unpacked, not what arrived.
  if (auto checked = net::check_file(archive_path, release->file); !checked) return std::unexpected(checked.error());
  // The reported size is the manifest's, which check_file has just confirmed.
  report.steps.push_back(fmt::format(net::msg::download_ok, release->file.size));

  if (auto installed = install_archive(ctx, archive_path, report); !installed) return std::unexpected(installed.error());
  return report;
}

}  // namespace install
