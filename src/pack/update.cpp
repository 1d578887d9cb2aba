#include "pack/install.h"

#include <system_error>

#include <fmt/format.h>

#include "commands/results.h"
#include "fsx/fsx.h"
#include "install/texts.h"
#include "net/fetch_manifest.h"
#include "pack/journal.h"
#include "pack/messages.h"
#include "paths/game.h"
#include "settings/settings.h"

namespace pack {
namespace {

std::unexpected<Error> failure(const install::InstallError& e) {
  return std::unexpected(Error{install::install_error_text(e)});
}

// The install itself, once the archive is in the downloads folder.
std::expected<Json, Error> install_archive(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                           const fs::path& archive) {
  PackReport report{pack.id, pack.version, std::nullopt, 0, {}};
  if (auto checked = manifest::check_pack(pack); !checked) return failure(install::build_check(checked.error().text));
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return failure(closed.error());
  auto recovered = recover_pack_install(ctx);
  if (!recovered) return failure(recovered.error());
  if (*recovered) install::push_text(report.steps, **recovered);
  if (auto checked = fsx::check_file(archive, pack.file); !checked) return failure(checked.error());
  install::push_text(report.steps, fmt::format(msg::download_ok, pack.file.size));

  auto staged = stage_pack(ctx, pack, archive);
  if (!staged) return failure(staged.error());
  install::push_text(report.steps, fmt::format(msg::unpacked, staged->unpacked));

  if (auto receipt = read_receipt(ctx.data_dir, pack.id)) {
    report.previous = receipt->version;
  } else {
    report.previous = paths::toc_version(ctx.addons_dir / pack.folder);
  }

  if (auto committed = commit_pack(ctx, pack, *staged); !committed) return failure(committed.error());
  report.files = staged->tree.entries.size();
  install::push_text(report.steps, fmt::format(msg::installed, report.files));
  clean_up_pack(ctx, pack, staged->staging);
  return pack_result_json(report, false);
}

}  // namespace

Json pack_result_json(const PackReport& report, bool skipped) {
  Json r = Json::object();
  commands::json_put_str(r, "id", report.id);
  commands::json_put_str(r, "version", report.version);
  commands::json_put_opt_str(r, "previous", report.previous);
  commands::json_put_u64(r, "files", report.files);
  commands::json_put_str_list(r, "steps", report.steps);
  Json out = Json::object();
  out["report"] = std::move(r);
  commands::json_put_bool(out, "skipped", skipped);
  return out;
}

fs::path pack_archive_path(const fs::path& data_dir, const manifest::PackEntry& pack) {
  return data_dir / "downloads" / fmt::format("pack-{}-{}.zip", pack.id, pack.version);
}

std::expected<Json, Error> run_pack_update_with(const paths::InstallContext& ctx, const std::string& id,
                                                const net::ReleaseSite& site, const commands::EventSink& events) {
  const auto game = ctx.game_probe();
  if (game.running) return std::unexpected(Error{fmt::format(msg::game_running, paths::running_names(game))});
  auto fetched = net::fetch_manifest(site);
  if (!fetched) return std::unexpected(fetched.error());
  auto found = manifest::find_pack(fetched->packs, id);
  if (!found) return std::unexpected(found.error());
  const manifest::PackEntry& pack = *found;

  if (std::holds_alternative<Current>(pack_state(ctx, pack))) {
    PackReport report{pack.id, pack.version, pack.version, 0, {}};
    install::push_text(report.steps, fmt::format(msg::already_current, pack.name, pack.version));
    return pack_result_json(report, true);
  }

  if (auto made = fsx::make_dirs(ctx.data_dir / "downloads"); !made) return std::unexpected(Error{made.error().text});
  const fs::path archive = pack_archive_path(ctx.data_dir, pack);
  std::error_code ec;
  const bool reuse = fs::is_regular_file(archive, ec) && fsx::check_file(archive, pack.file).has_value();
  if (!reuse) {
    if (auto downloaded = download_pack(site, pack, archive, events); !downloaded) {
      return std::unexpected(downloaded.error());
    }
  }
  send_install_progress(events, pack.id);
  return install_archive(ctx, pack, archive);
}

std::expected<Json, Error> run_pack_update_body(const std::string& id, const net::ReleaseSite& site,
                                                const commands::EventSink& events) {
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{msg::busy});
  auto ctx = paths::install_context(settings::load_settings(paths::data_dir()));
  if (!ctx) return std::unexpected(ctx.error());
  return run_pack_update_with(*ctx, id, site, events);
}

}  // namespace pack
