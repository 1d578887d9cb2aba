#include "commands/restore_results.h"

#include "commands/results.h"
#include "paths/game.h"
#include "util/utf8.h"

namespace commands {

namespace {

using namespace settings_backup;

Json character_value(const CharRef& ref) {
  Json o = Json::object();
  json_put_str(o, "account", ref.account);
  json_put_str(o, "realm", ref.realm);
  json_put_str(o, "character", ref.character);
  return o;
}

Json entry_value(const Entry& e) {
  Json o = Json::object();
  json_put_str(o, "path", e.path);
  json_put_str(o, "scope", scope_text(e.scope));
  json_put_opt_str(o, "account", e.account);
  json_put_opt_str(o, "realm", e.realm);
  json_put_opt_str(o, "character", e.character);
  json_put_str(o, "rel", e.rel);
  json_put_str(o, "kind", e.kind);
  json_put_u64(o, "size", e.size);
  json_put_str(o, "sha256", e.sha256);
  return o;
}

Json manifest_value(const Manifest& m) {
  Json o = Json::object();
  json_put_u32(o, "schema", m.schema);
  json_put_str(o, "kind", m.kind);
  json_put_str(o, "created", m.created);
  json_put_opt_str(o, "addonVersion", m.addon_version);
  json_put_str(o, "managerVersion", m.manager_version);
  json_put_bool(o, "includeUiLayout", m.include_ui_layout);
  json_put_str_list(o, "accounts", m.accounts);
  Json characters = Json::array();
  for (const auto& c : m.characters) characters.push_back(character_value(c));
  o["characters"] = std::move(characters);
  Json files = Json::array();
  for (const auto& e : m.files) files.push_back(entry_value(e));
  o["files"] = std::move(files);
  json_put_str_list(o, "excludedConfigKeys", m.excluded_config_keys);
  return o;
}

// [[account, [[realm, [character, ...]], ...]], ...]
Json tree_value(const WtfTree& tree) {
  Json accounts = Json::array();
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

OrderedJson text_list(const std::vector<std::string>& texts) {
  OrderedJson list = OrderedJson::array();
  for (const auto& t : texts) list.push_back(utf8::lossy(t));
  return list;
}

}  // namespace

Json backup_overview_json(const BackupOverview& overview) {
  Json o = Json::object();
  o["here"] = tree_value(overview.here);
  o["manifest"] = manifest_value(overview.manifest);
  Json suggested = Json::object();
  json_put_tree(suggested, "accounts", overview.suggested.accounts);
  json_put_tree(suggested, "characters", overview.suggested.characters);
  o["suggested"] = std::move(suggested);
  return o;
}

OrderedJson restore_plan_json(const RestorePlan& plan) {
  OrderedJson items = OrderedJson::array();
  for (const auto& i : plan.items) {
    OrderedJson row = OrderedJson::object();
    row["source"] = utf8::lossy(i.source);
    row["dest"] = utf8::lossy(i.dest);
    row["kind"] = utf8::lossy(i.kind);
    row["action"] = i.action;
    row["size"] = i.size;
    row["destExists"] = i.dest_exists;
    items.push_back(std::move(row));
  }
  OrderedJson o = OrderedJson::object();
  o["items"] = std::move(items);
  o["skipped"] = text_list(plan.skipped);
  o["game"] = paths::game_status_json(plan.game);
  o["backupCreated"] = utf8::lossy(plan.backup_created);
  o["addonVersion"] = plan.addon_version ? OrderedJson(utf8::lossy(*plan.addon_version)) : OrderedJson(nullptr);
  return o;
}

OrderedJson restore_result_json(const RestoreResult& result) {
  OrderedJson o = OrderedJson::object();
  o["written"] = text_list(result.written);
  o["unchanged"] = result.unchanged;
  o["skipped"] = text_list(result.skipped);
  o["undoId"] = utf8::lossy(result.undo_id);
  return o;
}

}  // namespace commands
