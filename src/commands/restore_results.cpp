/*
 * Renders the restore commands' results. The backup overview is streamed straight into text
 * through a TextWriter, each object's keys written by hand in byte order. The preview and the
 * restore result are OrderedJson records whose members appear in the order they are set. Texts in
 * those records go through utf8::lossy before they are stored.
 */
#include "commands/restore_results.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "commands/settings_backup_results.h"
#include "commands/state.h"
#include "util/utf8.h"

namespace commands {

namespace {

using namespace settings_backup;
using jsonw::TextWriter;

// One JSON array of the strings, in the order given.
void write_texts(TextWriter& w, std::span<const std::string> texts) {
  w.begin_array();
  for (const auto& t : texts) w.text(t);
  w.end_array();
}

// An absent value is written as null, so the key before it is never left without a value.
void write_opt_text(TextWriter& w, const std::optional<std::string>& value) {
  if (value) {
    w.text(*value);
  } else {
    w.null();
  }
}

// One member per entry. Keys are made valid text before they are ordered, as an object of the
// free-form value holds them: two keys that differ only in invalid bytes leave the later entry.
void write_members(TextWriter& w, const std::map<std::string, std::string>& members) {
  w.begin_object();
  // When every key is valid UTF-8, the map's own order, which compares bytes as unsigned, is
  // already the order the keys must be written in.
  if (std::ranges::all_of(members, [](const auto& m) { return utf8::is_valid(m.first); })) {
    for (const auto& [key, value] : members) {
      w.key(key);
      w.text(value);
    }
  } else {
    // lossy can change a key's bytes and so its place in the order, so the keys are sorted again
    // in a new map; the values are views into members, which outlives this map.
    std::map<std::string, std::string_view> valid;
    for (const auto& [key, value] : members) valid[utf8::lossy(key)] = value;
    for (const auto& [key, value] : valid) {
      w.key(key);
      w.text(value);
    }
  }
  w.end_object();
}

void write_character(TextWriter& w, const CharRef& c) {
  w.begin_object();
  w.key("account");
  w.text(c.account);
  w.key("character");
  w.text(c.character);
  w.key("realm");
  w.text(c.realm);
  w.end_object();
}

// The nine keys are written in byte order by hand; account, character and realm are null when
// absent.
void write_entry(TextWriter& w, const Entry& e) {
  w.begin_object();
  w.key("account");
  write_opt_text(w, e.account);
  w.key("character");
  write_opt_text(w, e.character);
  w.key("kind");
  w.text(e.kind);
  w.key("path");
  w.text(e.path);
  w.key("realm");
  write_opt_text(w, e.realm);
  w.key("rel");
  w.text(e.rel);
  w.key("scope");
  // The scope enum is written as its text name from scope_text.
  w.text(scope_text(e.scope));
  w.key("sha256");
  w.text(e.sha256);
  w.key("size");
  w.number(e.size);
  w.end_object();
}

// The ten fields, keys in byte order.
void write_manifest(TextWriter& w, const Manifest& m) {
  w.begin_object();
  w.key("accounts");
  write_texts(w, m.accounts);
  w.key("addonVersion");
  write_opt_text(w, m.addon_version);
  w.key("characters");
  w.begin_array();
  for (const auto& c : m.characters) write_character(w, c);
  w.end_array();
  w.key("created");
  w.text(m.created);
  w.key("excludedConfigKeys");
  write_texts(w, m.excluded_config_keys);
  w.key("files");
  w.begin_array();
  // One object per file entry, in manifest order; with hundreds of thousands of entries, nothing
  // is held beyond the entry being written.
  for (const auto& e : m.files) write_entry(w, e);
  w.end_array();
  w.key("includeUiLayout");
  w.boolean(m.include_ui_layout);
  w.key("kind");
  w.text(m.kind);
  w.key("managerVersion");
  w.text(m.manager_version);
  w.key("schema");
  w.number(m.schema);
  w.end_object();
}

OrderedJson text_list(const std::vector<std::string>& texts) {
  OrderedJson list = OrderedJson::array();
  // Each text is repaired on its own, so the list keeps every entry and its order.
  for (const auto& t : texts) list.push_back(utf8::lossy(t));
  return list;
}

}  // namespace

std::string backup_overview_json(const BackupOverview& overview) {
  // The tree of this PC's folders is small beside the manifest and is written as settings_info
  // writes it.
  const Json here = tree_json(overview.here);
  // The writer's output becomes the returned string. here is a Json value written in one piece,
  // while the manifest and the suggestions are streamed.
  return jsonw::written_text([&](TextWriter& w) {
    w.begin_object();
    w.key("here");
    w.value(here);
    w.key("manifest");
    write_manifest(w, overview.manifest);
    w.key("suggested");
    w.begin_object();
    w.key("accounts");
    write_members(w, overview.suggested.accounts);
    w.key("characters");
    write_members(w, overview.suggested.characters);
    w.end_object();
    w.end_object();
  });
}

// Rows keep field order: source, dest, kind, action, size, destExists; only the text fields go
// through lossy.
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
  // game is added by the shared game status helper, so it falls between skipped and backupCreated.
  game_status_entry(o, "game", plan.game);
  o["backupCreated"] = utf8::lossy(plan.backup_created);
  // A missing add-on version becomes null rather than an absent key.
  o["addonVersion"] = plan.addon_version ? OrderedJson(utf8::lossy(*plan.addon_version)) : OrderedJson(nullptr);
  return o;
}

OrderedJson restore_result_json(const RestoreResult& result) {
  OrderedJson o = OrderedJson::object();
  o["written"] = text_list(result.written);
  // unchanged is stored as it is, without passing through lossy.
  o["unchanged"] = result.unchanged;
  o["skipped"] = text_list(result.skipped);
  o["links"] = text_list(result.links);
  o["undoId"] = utf8::lossy(result.undo_id);
  return o;
}

}  // namespace commands
