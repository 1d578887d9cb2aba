#include "commands/restore_results.h"

#include <cstdint>

#include "commands/results.h"
#include "commands/state.h"
#include "util/utf8.h"

namespace commands {

namespace {

using namespace settings_backup;

// The same value with every object's members in byte order of their names, texts made valid.
Json free_form(const OrderedJson& v) {
  switch (v.type()) {
    case OrderedJson::value_t::object: {
      Json o = Json::object();
      for (const auto& [key, member] : v.items()) o[utf8::lossy(key)] = free_form(member);
      return o;
    }
    case OrderedJson::value_t::array: {
      Json a = Json::array();
      for (const auto& item : v) a.push_back(free_form(item));
      return a;
    }
    case OrderedJson::value_t::string:
      return utf8::lossy(v.get_ref<const std::string&>());
    case OrderedJson::value_t::boolean:
      return v.get<bool>();
    case OrderedJson::value_t::number_unsigned:
      return v.get<std::uint64_t>();
    case OrderedJson::value_t::number_integer:
      return v.get<std::int64_t>();
    case OrderedJson::value_t::number_float:
      return v.get<double>();
    default:
      return nullptr;
  }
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
  // The manifest as the backup's own file writes it, its members put in byte order.
  o["manifest"] = free_form(manifest_json(overview.manifest));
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
  o["undoId"] = utf8::lossy(result.undo_id);
  return o;
}

}  // namespace commands
