/*
 * Loads the settings from the data folder and finds the game folders, then hands the work to the
 * settings backup module. Each call reads the disk afresh.
 */
#include "commands/settings_backup.h"

#include "commands/settings_backup_results.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "settings_backup/overview.h"
#include "settings_backup/wtf.h"

namespace commands {

std::expected<settings_backup::BackupResult, Error> settings_backup_body(bool include_ui, bool copy_onedrive) {
  const settings::Settings s = settings::load_settings(paths::data_dir());
  // With copy_onedrive false, the lookup is skipped and nullopt is passed on.
  const auto onedrive = copy_onedrive ? settings_backup::onedrive_backup_folder() : std::nullopt;
  auto addons = paths::resolve_addons(s);
  if (!addons) return std::unexpected(addons.error());
  return settings_backup::create_settings_backup(*addons, settings_backup::local_backup_folder(), include_ui, onedrive);
}

Json settings_info_body() {
  const settings::Settings s = settings::load_settings(paths::data_dir());
  auto wtf = settings_backup::resolve_wtf(s);
  // A WTF folder that cannot be resolved is passed as empty rather than failing the call, so the
  // overview is still built.
  const auto overview = settings_backup::settings_overview(wtf ? std::optional(*wtf) : std::nullopt,
                                                           settings_backup::local_backup_folder(),
                                                           settings_backup::onedrive_backup_folder(), paths::data_dir());
  return settings_info_json(overview);
}

}  // namespace commands
