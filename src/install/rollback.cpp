/*
 * Runs a rollback as one command. It takes the busy lock, builds the install context from the
 * saved settings, restores the named backup and turns any failure into its sentence.
 */
#include "install/rollback.h"

#include "install/backup.h"
#include "paths/game.h"
#include "paths/paths.h"
#include "settings/settings.h"

namespace install {

std::expected<UpdateReport, std::string> rollback_body(const std::string& id) {
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(std::string(paths::busy_text));
  const auto loaded = settings::load_settings(paths::data_dir());
  auto ctx = paths::install_context(loaded);
  if (!ctx) return std::unexpected(ctx.error().text);
  auto report = restore_backup(*ctx, id);
  if (!report) return std::unexpected(install_error_text(report.error()));
  return *report;
}

}  // namespace install
