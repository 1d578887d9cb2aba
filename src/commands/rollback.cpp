/*
 * Rolls an add-on back from its backup under the operation lock, held until the return, after
 * building the install context from freshly loaded settings.
 */
#include "commands/rollback.h"

#include "install/backup.h"
#include "paths/game.h"
#include "paths/messages.h"
#include "paths/paths.h"
#include "settings/settings.h"

namespace commands {

std::expected<install::UpdateReport, Error> rollback_body(const std::string& id) {
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{paths::msg::busy});
  const auto loaded = settings::load_settings(paths::data_dir());
  auto ctx = paths::install_context(loaded);
  if (!ctx) return std::unexpected(ctx.error());
  return install::restore_backup(*ctx, id);
}

}  // namespace commands
