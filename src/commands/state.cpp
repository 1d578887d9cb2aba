/*
 * Builds the state the Install & Update tab shows, writes it as ordered JSON, and checks a new
 * AddOns path before saving it. state_snapshot loads the settings and looks for the AddOns folder.
 * Only when the folder is found does it build an install context to read the installed version,
 * the game status and the backups. set_addons_path_body saves through update_settings and then
 * takes a fresh snapshot, so the page sees what was stored.
 */
#include "commands/state.h"

#include <filesystem>
#include <system_error>

#include "commands/messages.h"
#include "net/release_site.h"
#include "paths/paths.h"
#include "platform/wine.h"
#include "util/path_parts.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/version.h"

namespace commands {

namespace fs = std::filesystem;

namespace {

// An empty optional becomes JSON null, so the key is still written.
OrderedJson optional_text(const std::optional<std::string>& s) { return s ? OrderedJson(*s) : OrderedJson(nullptr); }

OrderedJson backup_json(const install::BackupInfo& b) {
  OrderedJson o = OrderedJson::object();
  o["id"] = b.id;
  o["version"] = optional_text(b.version);
  o["created"] = b.created;
  o["folders"] = b.folders;
  o["files"] = b.files;
  return o;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The shape test needs no disk: ".../Interface/AddOns", ASCII letters in any case.
bool names_addons_folder(const fs::path& p) {
  // For example, /games/x/interface/addons passes, while /games/x/AddOns fails because its parent
  // is not Interface.
  const auto last = path_parts::last_component(p);
  if (!last || !text::ascii_iequals(*last, "AddOns")) return false;
  const auto parent = path_parts::parent(p);
  if (!parent) return false;
  const auto before = path_parts::last_component(*parent);
  return before && text::ascii_iequals(*before, "Interface");
}

}  // namespace

OrderedJson game_status_json(const paths::GameStatus& status) {
  OrderedJson j = OrderedJson::object();
  j["running"] = status.running;
  j["names"] = status.names;
  return j;
}

void game_status_entry(OrderedJson& object, std::string_view key, const paths::GameStatus& status) {
  object[std::string(key)] = game_status_json(status);
}

OrderedJson serialize_state(const ManagerState& state) {
  OrderedJson o = OrderedJson::object();
  o["settings"] = settings::serialize_settings(state.settings);
  o["addons"] = optional_text(state.addons);
  o["defaultAddons"] = state.default_addons;
  o["installed"] = optional_text(state.installed);
  game_status_entry(o, "game", state.game);
  o["backups"] = OrderedJson::array();
  for (const auto& b : state.backups) o["backups"].push_back(backup_json(b));
  o["managerVersion"] = state.manager_version;
  o["site"] = state.site;
  return o;
}

std::expected<ManagerState, Error> state_snapshot(std::string_view site) {
  ManagerState state;
  state.settings = settings::load_settings(paths::data_dir());
  // The stored path is handed over as is. An empty result means no folder, and installed, addons
  // and backups stay empty.
  const auto found = paths::detect_addons(state.settings.addons_path);
  if (!found) {
    // Without an AddOns folder there is no install folder to look below, and the data folder's
    // backups are not listed.
    state.game = paths::game_status(std::nullopt);
  } else {
    auto ctx = paths::install_context(state.settings);
    if (!ctx) return std::unexpected(ctx.error());
    state.installed = paths::installed_addon_version(*found);
    // In this branch the status comes from the context's probe; in the other it comes from
    // game_status with no folder.
    state.game = ctx->game_probe();
    state.backups = install::list_backups(ctx->data_dir);
    state.addons = utf8::lossy(found->string());
  }
  // The usual place as this machine sees it: the first install location under the Wine prefix.
  const auto locations = platform::install_locations();
  // Falls back to paths::default_addons when the platform reports no install locations.
  state.default_addons = locations.empty() ? std::string(paths::default_addons) : utf8::lossy(locations.front().string());
  state.manager_version = program_version;
  state.site = std::string(site);
  return state;
}

std::expected<ManagerState, Error> get_state_body(std::string_view site) { return state_snapshot(site); }

std::expected<ManagerState, Error> set_addons_path_body(std::string_view path_text, std::string_view site) {
  // White space at both ends is cut first, and the trimmed text, not the raw input, is what gets
  // stored.
  const std::string trimmed(text::trim_white(path_text));
  const fs::path path(trimmed);
  // A relative path would depend on the folder the program was started from.
  if (!path.is_absolute() || !names_addons_folder(path) || !is_folder(path)) {
    return std::unexpected(Error{msg::not_addons_folder});
  }
  auto saved = settings::update_settings(paths::data_dir(), [&](settings::Settings& s) { s.addons_path = trimmed; });
  if (!saved) return std::unexpected(saved.error());
  // The snapshot is taken after the save, so if the snapshot fails, the new path is still stored.
  return state_snapshot(site);
}

}  // namespace commands
