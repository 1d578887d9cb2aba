#include "commands/restore_results.h"

#include "commands/results.h"
#include "commands/settings_backup_results.h"
#include "commands/state.h"
#include "util/utf8.h"

namespace commands {

namespace {

using namespace settings_backup;

Json manifest_value(const Manifest& m) {
  Json o = Json::object();
  json_put_u32(o, "schema", m.schema);
  json_put_str(o, "kind", m.kind);
  json_put_str(o, "created", m.created);
  json_put_opt_str(o, "addonVersion", m.addon_version);
  json_put_str(o, "managerVersion", m.manager_version);
  json_put_bool(o, "includeUiLayout", m.include_ui_layout);
  json_put_str_list(o, "accounts", m.accounts);
  json_put_characters(o, m.characters);
  json_put_backup_files(o, m.files);
  json_put_str_list(o, "excludedConfigKeys", m.excluded_config_keys);
  return o;
}

OrderedJson text_list(const std::vector<std::string>& texts) {
  OrderedJson list = OrderedJson::array();
  for (const auto& t : texts) list.push_back(utf8::lossy(t));
  return list;
}

}  // namespace

Json backup_overview_json(const BackupOverview& overview) {
  Json o = Json::object();
  o["here"] = wtf_tree_json(overview.here);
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
  game_status_entry(o, "game", plan.game);
  o["backupCreated"] = utf8::lossy(plan.backup_created);
  o["addonVersion"] = plan.addon_version ? OrderedJson(utf8::lossy(*plan.addon_version)) : OrderedJson(nullptr);
  return o;
}

OrderedJson restore_result_json(const RestoreResult& result) {
  OrderedJson o = OrderedJson::object();
  o["written"] = text_list(result.written);
  o["unchanged"] = result.unchanged;
  o["skipped"] = text_list(result.skipped);
  o["links"] = text_list(result.links);
  o["undoId"] = utf8::lossy(result.undo_id);
  return o;
}

}  // namespace commands
