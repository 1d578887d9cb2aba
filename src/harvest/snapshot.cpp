/*
 * Builds a HarvestSnapshot from the saved-variables files in one harvest's folder. load lists the
 * folder, skips .bak files and any file that cannot be read or parsed, and passes each parsed
 * document to the readers. read_learning and read_bugs see every file, read_error_log sees only
 * files named "Account-…", and read_character sees every other file. All readers add to one shared
 * snapshot, so a later file's world counts, or a later character with the same name, replace the
 * earlier one. Quest facts are worked out in parallel batches but stored in the table's order, and
 * the quest table is finished once, after every file.
 */
#include "harvest/snapshot.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "harvest/listing.h"
#include "sv/sv.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace harvest {

namespace {

namespace fs = std::filesystem;

// The fields copied from a quest's table into the object given to quest_facts; no other field of
// the saved table is read.
constexpr std::array<std::string_view, 17> quest_fields = {
    "id",       "title",      "level",       "seen",   "giver",       "turnin", "xp",    "description", "objectivesText",
    "objectives", "accept",   "handin",      "completion", "progress", "rewardNames", "money", "rewards"};
// Each list under the world table is recorded by its entry count, or 0 when it is missing or not a
// table.
constexpr std::array<std::string_view, 5> world_lists = {"corpses", "loot", "names", "sells", "services"};
// Stripped from a character file's name to give the character's key: "Tala-DuvuredErovo.lua" gives
// "Tala", and a name without this ending is kept whole.
constexpr std::string_view character_suffix = "-DuvuredErovo.lua";

// Gives null for a null table, a missing field or a value that is not a table, so lookups chain
// with no checks between steps, as in read_error_log.
const sv::SvTable* table_field(const sv::SvTable* table, std::string_view name) {
  if (!table) return nullptr;
  const sv::SvValue* v = sv::sv_get(*table, name);
  return v ? v->table_or_null() : nullptr;
}

// The same as table_field, for a name at the top level of the document.
const sv::SvTable* top_table(const sv::SvDocument& doc, std::string_view name) {
  const sv::SvValue* v = doc.get(name);
  return v ? v->table_or_null() : nullptr;
}

// A table gives whichever listed fields it has; any other value is taken as the quest's title
// alone.
QuestFacts facts_of(const sv::SvValue& value) {
  Json quest = Json::object();
  if (const sv::SvTable* fields = value.table_or_null()) {
    for (std::string_view field : quest_fields)
      if (const sv::SvValue* v = sv::sv_get(*fields, field)) quest[std::string(field)] = sv::sv_to_json(*v);
  } else {
    quest["title"] = sv::sv_to_json(value);
  }
  return quest_facts(quest);
}

void read_learning(const sv::SvDocument& doc, const QuestTable* newer, HarvestSnapshot& snap) {
  const sv::SvTable* db = top_table(doc, "DuvuredErovoLearnDB");
  if (const sv::SvTable* quests = table_field(db, "quests")) {
    // The facts of a quest take as long as its parse: they are worked out on several threads, a
    // batch at a time so that only a batch of them waits to be stored.
    constexpr std::size_t batch = 2048;
    const std::size_t total = quests->size();
    // Reused for every batch, with slot k holding the quest at from + k. With 5000 quests the
    // batches are 2048, 2048 and 904.
    std::vector<QuestFacts> facts(std::min(batch, total));
    snap.quests.reserve(total);
    for (std::size_t from = 0; from < total; from += batch) {
      const std::size_t count = std::min(batch, total - from);
      // Each index writes only its own slot, so no two threads touch the same fact.
      parallel::for_each_index(count, [&](std::size_t k) {
        facts[k] = facts_of(quests->value_at(from + k));
        return parallel::Next::more;
      });
      // Stored one by one after the batch, in the table's order; a quest that `newer` also has
      // loses its title here.
      for (std::size_t k = 0; k < count; ++k) {
        const std::string key = sv::sv_key_text(quests->key_at(from + k));
        if (newer && newer->find(key)) facts[k].title.clear();
        snap.quests.put(key, facts[k]);
      }
    }
  }
  if (const sv::SvTable* world = table_field(db, "world")) {
    for (std::string_view name : world_lists) {
      const sv::SvTable* list = table_field(world, name);
      // Assigned rather than added, so a later file with a world table replaces these counts.
      snap.world[std::string(name)] = list ? list->size() : 0;
    }
  }
}

void read_error_log(const sv::SvDocument& doc, HarvestSnapshot& snap) {
  const sv::SvTable* entries = table_field(table_field(top_table(doc, "DuvuredErovoDB"), "errorLog"), "entries");
  if (!entries) return;
  // Entries that are not tables are skipped.
  for (const sv::SvEntry& e : *entries)
    if (e.value.is_table()) snap.error_log.push_back(sv::sv_to_json(e.value));
}

void read_character(const sv::SvDocument& doc, const std::string& file_name, HarvestSnapshot& snap) {
  const sv::SvTable* db = top_table(doc, "DuvuredErovoCharDB");
  if (!db) return;
  const std::string name = file_name.ends_with(character_suffix)
                               ? file_name.substr(0, file_name.size() - character_suffix.size())
                               : file_name;
  Json character = Json::object();
  const sv::SvValue* level = sv::sv_get(*db, "level");
  // Null when the field is missing or sv_as_int gives nothing.
  const auto level_int = level ? sv::sv_as_int(*level) : std::nullopt;
  character["level"] = level_int ? Json(*level_int) : Json(nullptr);
  std::set<std::string> done;
  // A key counts unless its value is false: {a = true, b = false, c = 1} gives 2, namely a and c.
  // The set drops repeated key texts and keeps the keys sorted.
  if (const sv::SvTable* steps = table_field(db, "zozirDone")) {
    for (const sv::SvEntry& e : *steps)
      if (!(e.value.is_bool() && !e.value.as_bool())) done.insert(sv::sv_key_text(e.key));
  }
  character["zozirDone"] = static_cast<std::int64_t>(done.size());
  character["zozirDoneKeys"] = Json(std::vector<std::string>(done.begin(), done.end()));
  for (const char* field : {"focusQuest", "lastSection"}) {
    const sv::SvValue* v = sv::sv_get(*db, field);
    character[field] = v ? sv::sv_to_json(*v) : Json(nullptr);
  }
  snap.characters[name] = std::move(character);
}

void read_bugs(const sv::SvDocument& doc, const std::string& file_name, HarvestSnapshot& snap) {
  const sv::SvTable* db = top_table(doc, "BugGrabberDB");
  const sv::SvTable* errors = table_field(db, "errors");
  // The lower-case name is tried first.
  if (!errors) errors = table_field(db, "Errors");
  if (!errors) return;
  // The first name that gives text wins; the result is null when none does.
  const auto first_text = [](const sv::SvTable& t, std::initializer_list<std::string_view> names) -> Json {
    for (std::string_view name : names)
      if (auto text = sv::sv_text(t, name)) return Json(std::move(*text));
    return nullptr;
  };
  for (const sv::SvEntry& e : *errors) {
    Json bug = Json::object();
    bug["key"] = sv::sv_key_text(e.key);
    bug["source"] = file_name;
    const sv::SvTable* t = e.value.table_or_null();
    // An entry that is not a table keeps its value as the message and gets no stack or count.
    if (!t) {
      bug["message"] = sv::sv_to_json(e.value);
      snap.bugs.push_back(std::move(bug));
      continue;
    }
    bug["message"] = first_text(*t, {"message", "Message", "error", "err"});
    bug["stack"] = first_text(*t, {"stack", "Stack", "stackTrace"});
    const sv::SvValue* counter = sv::sv_get(*t, "counter");
    if (!counter) counter = sv::sv_get(*t, "count");
    const auto count = counter ? sv::sv_as_int(*counter) : std::nullopt;
    // Defaults to 1 when neither counter nor count reads as an integer.
    bug["count"] = count ? *count : std::int64_t{1};
    snap.bugs.push_back(std::move(bug));
  }
}

HarvestSnapshot load(const fs::path& raw_folder, const QuestTable* newer) {
  HarvestSnapshot snap;
  for (const auto& [raw_name, path] : list_by_name(raw_folder)) {
    const std::string name = utf8::lossy(raw_name);
    if (name.ends_with(".bak")) continue;
    // A harvest's raw folder may hold anything by the next run (an older harvest is never checked
    // again): only a regular file named there is read, never through a link.
    auto text = sv::read_saved_variables(path, fsx::Links::refuse);
    if (!text) continue;
    const auto doc = sv::parse_saved_variables(std::move(*text));
    if (!doc) continue;
    read_learning(*doc, newer, snap);
    // Account- files supply the error log. Every other file is tried as a character, which adds
    // nothing without DuvuredErovoCharDB.
    if (name.starts_with("Account-")) read_error_log(*doc, snap);
    else read_character(*doc, name, snap);
    read_bugs(*doc, name, snap);
  }
  // Called once, after every file's quests have been put.
  snap.quests.finish();
  return snap;
}

}  // namespace

// With no newer table, no title is cleared.
HarvestSnapshot load_harvest_snapshot(const fs::path& raw_folder) { return load(raw_folder, nullptr); }

HarvestSnapshot load_older_snapshot(const fs::path& raw_folder, const HarvestSnapshot& newer) {
  return load(raw_folder, &newer.quests);
}

}  // namespace harvest
