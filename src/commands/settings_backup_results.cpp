/*
 * Turns the settings backup module's records into JSON for the page: the backup result as an
 * ordered object, and the overview and account tree as plain values. Every path and name goes
 * through utf8::lossy before it is stored, because the JSON value holds text while paths and names
 * are raw bytes.
 */
#include "commands/settings_backup_results.h"

#include "commands/results.h"
#include "settings_backup/document.h"
#include "util/utf8.h"

namespace commands {

Json tree_json(const settings_backup::WtfTree& tree) {
  Json accounts = Json::array();
  // Each level becomes a two-element array of name and children. For example, account A with realm
  // R holding characters x and y gives [["A", [["R", ["x", "y"]]]]].
  for (const auto& [account, realms] : tree) {
    Json realm_list = Json::array();
    for (const auto& [realm, characters] : realms) {
      Json names = Json::array();
      for (const auto& c : characters) names.push_back(utf8::lossy(c));
      realm_list.push_back(Json::array({utf8::lossy(realm), std::move(names)}));
    }
    accounts.push_back(Json::array({utf8::lossy(account), std::move(realm_list)}));
  }
  return accounts;
}

OrderedJson backup_result_json(const settings_backup::BackupResult& result) {
  OrderedJson out = OrderedJson::object();
  out["zip"] = utf8::lossy(result.zip.string());
  // An absent second copy is written as JSON null rather than left out, and so is an absent note,
  // so all four keys are always present.
  out["onedriveZip"] = result.onedrive_zip ? OrderedJson(utf8::lossy(result.onedrive_zip->string())) : OrderedJson();
  out["manifest"] = settings_backup::manifest_json(result.manifest);
  out["note"] = result.note ? OrderedJson(utf8::lossy(*result.note)) : OrderedJson();
  return out;
}

Json settings_info_json(const settings_backup::SettingsOverview& overview) {
  Json out = Json::object();
  Json backups = Json::array();
  // There is one object per backup in the overview's order. The optional text fields go through
  // json_put_opt_str, which decides how an empty one appears.
  for (const auto& b : overview.backups) {
    Json entry = Json::object();
    json_put_opt_str(entry, "addonVersion", b.addon_version);
    json_put_opt_str(entry, "created", b.created);
    json_put_u64(entry, "files", b.files);
    json_put_str(entry, "location", b.location);
    json_put_str(entry, "name", b.name);
    json_put_str(entry, "path", b.path);
    backups.push_back(std::move(entry));
  }
  out["backups"] = std::move(backups);
  json_put_str(out, "folder", overview.folder);
  Json game = Json::object();
  json_put_str_list(game, "names", overview.game.names);
  json_put_bool(game, "running", overview.game.running);
  out["game"] = std::move(game);
  out["here"] = tree_json(overview.here);
  json_put_opt_str(out, "onedrive", overview.onedrive);
  Json undos = Json::array();
  // Undo entries keep the overview's order. The undone flag is written for every entry, so entries
  // already undone are still listed.
  for (const auto& u : overview.undos) {
    Json entry = Json::object();
    json_put_str(entry, "created", u.created);
    json_put_u64(entry, "files", u.files);
    json_put_str(entry, "id", u.id);
    json_put_bool(entry, "undone", u.undone);
    undos.push_back(std::move(entry));
  }
  out["undos"] = std::move(undos);
  return out;
}

}  // namespace commands
