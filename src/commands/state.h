#pragma once

#include "net/release_site.h"

// The state the Install & Update tab shows: the settings, where the AddOns folder is, the
// installed guide's version, whether the game runs and the add-on backups. Gathered afresh from
// the disk and the process list on every call.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/backup.h"
#include "paths/game.h"
#include "settings/settings.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

struct ManagerState {
  settings::Settings settings;
  std::optional<std::string> addons;  // the AddOns folder found, as text
  std::string default_addons;
  std::optional<std::string> installed;  // the installed guide's version
  paths::GameStatus game;
  std::vector<install::BackupInfo> backups;  // newest first
  std::string manager_version;
  std::string site;  // the release website's base address
};

// Fails only when the AddOns folder found a moment before is gone when the context is built.
std::expected<ManagerState, Error> state_snapshot(std::string_view site = net::release_base_url);

// Compact JSON, keys in field order: settings, addons, defaultAddons, installed, game, backups,
// managerVersion, site; absent values as null.
OrderedJson serialize_state(const ManagerState& state);

// Puts `key` and the status as {"running", "names"} into the object.
void game_status_entry(OrderedJson& object, std::string_view key, const paths::GameStatus& status);

// {"running": ..., "names": [...]} in this order.
OrderedJson game_status_json(const paths::GameStatus& status);

// The body of get_state.
std::expected<ManagerState, Error> get_state_body(std::string_view site = net::release_base_url);

// The body of set_addons_path: stores the trimmed path when it is an existing absolute folder
// ending in Interface/AddOns, then answers the new state.
std::expected<ManagerState, Error> set_addons_path_body(std::string_view path_text,
                                                     std::string_view site = net::release_base_url);

}  // namespace commands
