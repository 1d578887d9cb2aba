/*
 * Fills the Bodies table with the real command bodies and hands it to invoke_with. Most slots wrap
 * a body from another module, turning its typed result into the RecordResult, TextResult or
 * FreeResult the slot expects and moving the error through unchanged. The slots that contact the
 * release website capture the given ReleaseSite by copy. invoke_handler builds the table from the
 * production site once, on its first call, and uses that one table for every later command.
 */
#include "commands/production.h"

#include <memory>
#include <utility>

#include "archive/lua_check.h"
#include "commands/check_latest.h"
#include "commands/dispatch.h"
#include "commands/harvest_results.h"
#include "commands/invoke.h"
#include "commands/options.h"
#include "commands/pack.h"
#include "commands/restore_bodies.h"
#include "commands/rollback.h"
#include "commands/settings_backup.h"
#include "commands/settings_backup_results.h"
#include "commands/state.h"
#include "commands/update.h"
#include "harvest/harvest_dir.h"
#include "learn/preview.h"
#include "net/release_site.h"
#include "pack/install.h"
#include "paths/paths.h"
#include "settings/settings.h"

namespace commands {

namespace {

// Shared by get_state and set_addons_path: the error is moved through, and a state is serialized
// as a record.
RecordResult state_result(std::expected<ManagerState, Error> state) {
  if (!state) return std::unexpected(std::move(state.error()));
  return serialize_state(*state);
}

}  // namespace

// Every command's body; those that reach the release website use `site`.
Bodies production_bodies(const net::ReleaseSite& site) {
  Bodies b;
  // site is captured by copy, so the table stays usable after the ReleaseSite it was built from is
  // gone.
  b.get_state = [site] { return state_result(get_state_body(site.base_url)); };
  b.set_addons_path = [site](std::string path) { return state_result(set_addons_path_body(path, site.base_url)); };
  // Absent options leave their settings untouched; the answer is the whole settings as saved,
  // serialized by the settings module.
  b.set_options = [](std::optional<bool> auto_update, std::optional<bool> learn_share,
                     std::optional<std::uint32_t> consent_text_version) -> RecordResult {
    auto saved = set_options_body(auto_update, learn_share, consent_text_version);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return settings::serialize_settings(*saved);
  };
  // The source text goes straight to the Lua syntax check, with no lock and no settings.
  b.lua_check = [](std::string source) { return archive::lua_syntax_error(source); };
  b.rollback = [](std::string id) -> RecordResult {
    auto report = rollback_body(id);
    if (!report) return std::unexpected(std::move(report.error()));
    return update_report_json(*report);
  };
  b.harvest_folder = [] { return harvest::harvest_dir(); };
  b.run_harvest = run_harvest_body;
  // The settings are loaded at call time, so the preview follows whatever is saved at that moment.
  b.learn_preview = [] { return learn::learn_preview_text(settings::load_settings(paths::data_dir())); };
  b.check_latest = [site] { return check_latest_body(site); };
  b.run_update = [site](std::optional<bool> share, std::optional<std::uint32_t> consent_text_version) {
    return run_update_body(share, consent_text_version, site);
  };
  // The bool argument is mapped to pack::Reinstall::yes or no here, before the body sees it.
  b.run_pack_update = [site](EventSink events, std::string id, bool reinstall) {
    return run_pack_update_body(id, reinstall ? pack::Reinstall::yes : pack::Reinstall::no, site, events);
  };
  b.verify_pack = [site](std::string id) { return verify_pack_body(id, site); };
  b.settings_backup_contents = settings_backup_contents_body;
  b.settings_restore_plan = settings_restore_plan_body;
  b.settings_restore = settings_restore_body;
  b.settings_undo = settings_undo_body;
  // The explicit return type converts settings_info_body's result to the FreeResult the slot
  // holds.
  b.settings_info = []() -> FreeResult { return settings_info_body(); };
  b.settings_backup = [](bool include_ui, bool copy_onedrive) -> RecordResult {
    auto made = settings_backup_body(include_ui, copy_onedrive);
    if (!made) return std::unexpected(std::move(made.error()));
    return backup_result_json(*made);
  };
  return b;
}

// The overload the program uses: the same table, built against net::production_site.
Bodies production_bodies() { return production_bodies(net::production_site()); }

bool invoke_handler(std::string_view name, std::string args_json, Responder responder, EventSink events) {
  // Initialization of a function-local static happens once and is thread-safe, so concurrent first
  // commands still build a single table.
  static const auto bodies = std::make_shared<const Bodies>(production_bodies());
  return invoke_with(bodies, name, std::move(args_json), std::move(responder), std::move(events));
}

}  // namespace commands
