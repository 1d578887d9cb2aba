/*
 * Runs the settings backup commands against this PC's WTF folder, which each body finds again from
 * the stored settings on every call. Opening a backup and previewing a restore take no lock.
 * Restoring and undoing take the operation lock first and keep it until they return, then build a
 * RestorePlace from the WTF folder, the data folder and a probe of the game install. Each failure
 * is passed on as the Error its step produced.
 */
#include "commands/restore_bodies.h"

#include "commands/restore_results.h"
#include "paths/game.h"
#include "paths/messages.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "settings_backup/plan.h"
#include "settings_backup/restore.h"
#include "settings_backup/wtf.h"

namespace commands {

namespace {

// Settings are loaded fresh, so a path changed since start-up is used at once; a failure is
// resolve_wtf's own error.
std::expected<std::filesystem::path, Error> this_wtf(const std::filesystem::path& data) {
  return settings_backup::resolve_wtf(settings::load_settings(data));
}

// The game is probed at the install root derived from the WTF folder itself, not from a separately
// stored path.
settings_backup::GameProbe probe_for(const std::filesystem::path& wtf) {
  return paths::game_probe_for(settings_backup::install_root_of(wtf));
}

// The restore's place on this PC, after the lock is taken.
std::expected<settings_backup::RestorePlace, Error> restore_place() {
  const auto data = paths::data_dir();
  auto wtf = this_wtf(data);
  if (!wtf) return std::unexpected(std::move(wtf.error()));
  return settings_backup::RestorePlace{*wtf, data, probe_for(*wtf)};
}

}  // namespace

TextResult settings_backup_contents_body(const std::string& zip) {
  // The WTF lookup is handed over whole, error included, rather than checked here as the other
  // bodies do.
  auto overview = settings_backup::open_backup(zip, this_wtf(paths::data_dir()));
  if (!overview) return std::unexpected(std::move(overview.error()));
  return JsonText{backup_overview_json(*overview)};
}

RecordResult settings_restore_plan_body(const std::string& zip, const Mapping& mapping) {
  auto wtf = this_wtf(paths::data_dir());
  if (!wtf) return std::unexpected(std::move(wtf.error()));
  auto plan = settings_backup::preview_restore(*wtf, probe_for(*wtf), zip, mapping);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return restore_plan_json(*plan);
}

RecordResult settings_restore_body(const std::string& zip, const Mapping& mapping, bool confirmed) {
  // The lock comes before any lookup, so a busy call returns at once without touching the settings
  // or the backup.
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{paths::msg::busy});
  auto place = restore_place();
  if (!place) return std::unexpected(std::move(place.error()));
  auto result = settings_backup::restore_settings(*place, zip, mapping, confirmed);
  if (!result) return std::unexpected(std::move(result.error()));
  return restore_result_json(*result);
}

std::expected<std::vector<std::string>, Error> settings_undo_body(const std::string& undo_id) {
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{paths::msg::busy});
  auto place = restore_place();
  if (!place) return std::unexpected(std::move(place.error()));
  // The list of strings undo_settings returns is the command's answer as it stands.
  return settings_backup::undo_settings(*place, undo_id);
}

}  // namespace commands
