/*
 * Updates one pack from the release site: refuses while the game runs, fetches the manifest, skips
 * a current pack unless reinstall is asked, reuses or downloads the archive into the downloads
 * folder, then installs it. install_archive checks the entry and the game, recovers an interrupted
 * earlier install, verifies the archive, stages, commits and cleans up, adding a step message to
 * the report as it goes. PackUpdate's flag is true only when nothing was installed because the
 * pack was current.
 */
#include "pack/install.h"

#include <system_error>

#include <fmt/format.h>

#include "archive/errors.h"
#include "fsx/fsx.h"
#include "net/check_file.h"
#include "net/fetch_manifest.h"
#include "net/messages.h"
#include "pack/journal.h"
#include "pack/messages.h"
#include "paths/game.h"
#include "paths/messages.h"

namespace pack {
namespace {

// The install itself, once the archive is in the downloads folder.
std::expected<PackUpdate, Error> install_archive(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                                 const fs::path& archive) {
  // Previous version unknown and zero files until staging and commit fill them in.
  PackReport report{pack.id, pack.version, std::nullopt, 0, {}};
  if (auto checked = manifest::check_pack(pack); !checked) {
    return std::unexpected(archive::failed_check(checked.error().text));
  }
  // The game is checked again here because it may have been started during the download.
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return std::unexpected(closed.error());
  // Recovery runs before this archive is checked, so an earlier interrupted install is dealt with
  // first; its message, if any, is the first step.
  auto recovered = recover_pack_install(ctx);
  if (!recovered) return std::unexpected(recovered.error());
  if (*recovered) report.steps.push_back(**recovered);
  if (auto checked = net::check_file(archive, pack.file); !checked) return std::unexpected(checked.error());
  report.steps.push_back(fmt::format(net::msg::download_ok, pack.file.size));

  auto staged = stage_pack(ctx, pack, archive);
  if (!staged) return std::unexpected(staged.error());
  report.steps.push_back(fmt::format(msg::unpacked, staged->unpacked));

  // The previous version comes from the receipt when there is one, else from the installed .toc,
  // read before the commit replaces the folder.
  if (auto receipt = read_receipt(ctx.data_dir, pack.id)) {
    report.previous = receipt->version;
  } else {
    report.previous = paths::toc_version(ctx.addons_dir / pack.folder);
  }

  if (auto committed = commit_pack(ctx, pack, *staged); !committed) return std::unexpected(committed.error());
  report.files = staged->tree.entries.size();
  report.steps.push_back(fmt::format(msg::installed, report.files));
  // Runs only after a successful commit; its result is not checked, so the update is reported as
  // done either way.
  clean_up_pack(ctx, pack, staged->staging);
  return PackUpdate{std::move(report), false};
}

}  // namespace

fs::path pack_archive_path(const fs::path& data_dir, const manifest::PackEntry& pack) {
  // e.g. id "maps" and version "1.2" give downloads/pack-maps-1.2.zip inside the data folder, so
  // each version has its own archive.
  return data_dir / paths::downloads_folder / fmt::format("pack-{}-{}.zip", pack.id, pack.version);
}

std::expected<PackUpdate, Error> update_pack(const paths::InstallContext& ctx, const std::string& id,
                                             Reinstall reinstall, const net::ReleaseSite& site,
                                             const ProgressSink& progress) {
  const auto game = ctx.game_probe();
  if (game.running) {
    return std::unexpected(Error{fmt::format(paths::msg::game_running_untouched, paths::running_names(game))});
  }
  auto fetched = net::fetch_manifest(site);
  if (!fetched) return std::unexpected(fetched.error());
  auto found = manifest::find_pack(fetched->packs, id);
  if (!found) return std::unexpected(found.error());
  const manifest::PackEntry& pack = *found;

  // Without reinstall, a Current pack returns at once with previous equal to the new version and
  // nothing downloaded.
  if (reinstall == Reinstall::no && std::holds_alternative<Current>(pack_state(ctx, pack))) {
    PackReport report{pack.id, pack.version, pack.version, 0, {}};
    report.steps.push_back(fmt::format(msg::already_current, pack.name, pack.version));
    return PackUpdate{std::move(report), true};
  }

  if (auto made = fsx::make_dirs(ctx.data_dir / paths::downloads_folder, ctx.data_dir); !made) {
    return std::unexpected(Error{made.error().text});
  }
  const fs::path archive = pack_archive_path(ctx.data_dir, pack);
  std::error_code ec;
  // A file already at the archive path is reused only if check_file accepts it against the
  // manifest entry; otherwise it is downloaded again.
  const bool reuse = fs::is_regular_file(archive, ec) && net::check_file(archive, pack.file).has_value();
  if (!reuse) {
    if (auto downloaded = download_pack(site, pack, archive, progress); !downloaded) {
      return std::unexpected(downloaded.error());
    }
  }
  send_install_progress(progress, pack.id);
  return install_archive(ctx, pack, archive);
}

}  // namespace pack
