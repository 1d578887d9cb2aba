#include "install/update.h"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/results.h"
#include "fsx/fsx.h"
#include "install/backup.h"
#include "install/build_check.h"
#include "install/download.h"
#include "install/folders.h"
#include "install/journal.h"
#include "install/learn_share.h"
#include "install/swap.h"
#include "install/texts.h"
#include "install/unzip.h"
#include "install/update_messages.h"
#include "install/update_report.h"
#include "net/fetch_manifest.h"
#include "paths/game.h"
#include "settings/settings.h"

namespace install {
namespace {

using Failure = std::unexpected<std::string>;

Failure fail(const InstallError& e) { return Failure(install_error_text(e)); }


bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Saves the dialog's answer at once, so it is kept whatever happens next; gives the settings the
// update goes on with.
std::expected<settings::Settings, std::string> settings_with_answer(const fs::path& data_dir,
                                                                    std::optional<bool> share,
                                                                    std::optional<std::uint32_t> consent) {
  if (!share) return settings::load_settings(data_dir);
  auto saved = settings::update_settings(data_dir, [&](settings::Settings& s) {
    s.learn_share = *share;
    s.consent_text_version = consent;  // no version with the answer clears the stored one
  });
  if (!saved) return Failure(saved.error().text);
  return *saved;
}

// An earlier archive that still matches the manifest is used again; anything else is fetched anew.
std::expected<void, std::string> obtain_archive(const net::ReleaseSite& site, const manifest::FileEntry& entry,
                                                const fs::path& target) {
  if (auto made = fsx::make_dirs(target.parent_path()); !made) return Failure(made.error().text);
  std::error_code ec;
  if (fs::is_regular_file(target, ec) && fsx::check_file(target, entry)) return {};
  auto written = download_hashed(site, entry, target);
  if (!written) return Failure(written.error());
  if (auto checked = fsx::check_digest(*written, entry); !checked) return fail(checked.error());
  return {};
}

struct Installed {
  std::optional<std::string> previous;
  std::optional<std::string> backup;
  std::uint64_t files = 0;
};

// Unpacks, checks, backs up, swaps and verifies. Until the swap, a failure removes this update's
// staging folder and leaves the installed add-on untouched.
std::expected<Installed, std::string> install_archive(const paths::InstallContext& ctx, const fs::path& archive,
                                                      const std::string& version, std::vector<std::string>& steps) {
  if (!is_folder(ctx.addons_dir)) {
    return fail(message(fmt::format(update_msg::addons_missing, ctx.addons_dir.string())));
  }
  auto staging = staging_dir(ctx.addons_dir);
  if (!staging) return fail(staging.error());
  const fs::path fresh = *staging / staging_new;

  auto written = unzip_build(archive, fresh, addon_folders);
  if (!written) {
    discard_staging(*staging);
    return Failure(zip_error_text(written.error()));
  }
  auto folders = drop_staging_on_error(check_build(fresh, version), *staging);
  if (!folders) return fail(folders.error());
  push_text(steps, format_text(update_msg::step_unpacked, written->size(), fmt::join(*folders, ", ")));

  Installed out;
  out.previous = paths::installed_addon_version(ctx.addons_dir);
  if (auto closed = drop_staging_on_error(paths::ensure_game_closed(ctx.game_probe), *staging); !closed) {
    return fail(closed.error());
  }
  auto backup = drop_staging_on_error(make_backup(ctx), *staging);
  if (!backup) return fail(backup.error());
  if (*backup) {
    out.backup = (*backup)->id;
    push_text(steps, format_text(update_msg::step_backed_up, (*backup)->files, (*backup)->id));
  }
  auto staged = drop_staging_on_error(hash_folders(fresh, *folders), *staging);
  if (!staged) return fail(staged.error());

  // From here the staging folder belongs to the swap and its recovery.
  if (auto swapped = swap_folders(ctx, *staging, *folders); !swapped) return fail(swapped.error());
  auto installed = hash_folders(ctx.addons_dir, *folders);
  if (!installed) return fail(installed.error());

  if (!toc_versions_match(ctx.addons_dir, *folders, version) || *installed != *staged) {
    if (out.backup) {
      if (auto restored = restore_backup(ctx, *out.backup); !restored) return fail(restored.error());
    }
    return fail(build_check(update_msg::not_verified));
  }
  if (auto removed = fsx::remove_tree(*staging); !removed) return fail(from_file(removed.error()));
  std::error_code ignored;
  fs::remove(journal_path(ctx.data_dir), ignored);
  out.files = installed->size();
  push_text(steps, format_text(update_msg::step_installed, version, out.files));
  return out;
}

Json report_json(const std::string& version, const Installed& installed, const std::vector<std::string>& steps) {
  Json report = Json::object();
  commands::json_put_str(report, "version", version);
  commands::json_put_opt_str(report, "previous", installed.previous);
  commands::json_put_opt_str(report, "backup", installed.backup);
  commands::json_put_u64(report, "files", installed.files);
  commands::json_put_str_list(report, "steps", steps);
  return report;
}

}  // namespace

std::expected<Json, std::string> run_update_in(const UpdateEnv& env, std::optional<bool> share,
                                               std::optional<std::uint32_t> consent_text_version) {
  auto guard = paths::busy_lock().try_take();
  if (!guard) return Failure(paths::busy_text);

  // The sharing decision rests on these settings, not on whatever the file holds at the end.
  auto loaded = settings_with_answer(env.data_dir, share, consent_text_version);
  if (!loaded) return Failure(loaded.error());

  auto ctx = paths::install_context(*loaded);
  if (!ctx) return Failure(ctx.error().text);
  ctx->data_dir = env.data_dir;
  if (env.game_probe) ctx->game_probe = env.game_probe;

  // Nothing has been touched yet, and the text says so.
  if (const auto status = ctx->game_probe(); status.running) {
    return Failure(fmt::format(update_msg::game_running_untouched, paths::running_names(status)));
  }

  auto release = net::fetch_manifest(env.site);
  if (!release) return Failure(release.error().text);
  if (auto plain = check_download_name(release->file.name); !plain) return Failure(plain.error());
  const fs::path archive = download_target(env.data_dir, release->file);
  if (auto got = obtain_archive(env.site, release->file, archive); !got) return Failure(got.error());

  std::vector<std::string> steps;
  if (auto closed = paths::ensure_game_closed(ctx->game_probe); !closed) return fail(closed.error());
  auto recovered = recover_install(*ctx);
  if (!recovered) return fail(recovered.error());
  if (*recovered) push_text(steps, **recovered);
  // Checked again even after a fresh download: the file is what gets unpacked, not what arrived.
  if (auto checked = fsx::check_file(archive, release->file); !checked) return fail(checked.error());
  push_text(steps, format_text(update_msg::step_download_ok, release->file.size));

  auto installed = install_archive(*ctx, archive, release->version, steps);
  if (!installed) return Failure(installed.error());

  Json result = Json::object();
  result["report"] = report_json(release->version, *installed, steps);
  result["learn"] = learn_outcome_json(share_learning_data(*loaded, ctx->addons_dir));
  return result;
}

std::expected<Json, std::string> run_update_body(std::optional<bool> share,
                                                 std::optional<std::uint32_t> consent_text_version,
                                                 const net::ReleaseSite& site) {
  return run_update_in(UpdateEnv{paths::data_dir(), site, {}}, share, consent_text_version);
}

}  // namespace install
