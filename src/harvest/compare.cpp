/*
 * Compares two harvest snapshots and fills a CompareResult. Quest keys are split into added,
 * removed and changed by lookup and digest. Fixed world lists are counted on both sides, and each
 * character found in either snapshot gets a JSON record of its level and done keys. Error-log
 * entries and bugs count as new when their key text is missing from the old snapshot. Entries with
 * the known aura-taint message are kept out of the new errors, and the first such entry only
 * supplies a baseline count.
 */
#include "harvest/compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/text.h"

namespace harvest {

namespace {

// This text is searched for inside the trimmed message, so any text before or after it does not
// matter.
constexpr std::string_view aura_taint_text = "Auras cannot be accessed when secret while tainted by 'DuvuredErovo'";
// Each of these names is always reported, with 0 for a snapshot whose world map lacks it.
constexpr std::array<const char*, 5> world_lists = {"corpses", "loot", "names", "sells", "services"};

// Only the first stack line takes part in the keys, so entries whose stacks differ only below it
// count as one. A CRLF line loses its CR, and a missing or non-string stack gives empty text.
std::string first_stack_line(const Json& entry) {
  if (!entry.is_object()) return {};
  const auto it = entry.find("stack");
  if (it == entry.end() || !it->is_string()) return {};
  std::string_view s = it->get_ref<const std::string&>();
  if (const std::size_t lf = s.find('\n'); lf != std::string_view::npos) {
    s = s.substr(0, lf);
    if (s.ends_with('\r')) s.remove_suffix(1);
  }
  return std::string(text::trim_white(s));
}

// Each key must be present in `quests`, because callers pass keys taken from that same table. An
// empty title becomes "Quest " plus the key, so key 123 shows as "Quest 123".
QuestList quest_titles(const std::vector<std::string>& keys, const QuestTable& quests) {
  QuestList out;
  for (const std::string& key : keys) {
    std::string title(quests.title(*quests.find(key)));
    if (title.empty()) title = "Quest " + key;
    out.emplace_back(key, std::move(title));
  }
  return out;
}

// Null stands for both a missing character and a missing member, so the change record holds null
// instead of leaving the field out.
Json member_or_null(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? Json(nullptr) : *it;
}

// Reads a count of any JSON kind as int64. Unsigned values above the range clamp to the max, and
// floats are truncated toward zero and clamped at both ends. Strings go through decimal parsing,
// while NaN and other kinds give nothing.
std::optional<std::int64_t> baseline_of(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const auto it = entry.find("count");
  if (it == entry.end()) return std::nullopt;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double d = std::trunc(it->get<double>());
    if (std::isnan(d)) return std::nullopt;
    // 2^63 is exact as a double, and a truncated value at or past it would overflow the cast, so
    // 1e19 gives the max. -2^63 is itself the min, so returning min at that bound is exact.
    if (d >= 9223372036854775808.0) return max;
    if (d <= -9223372036854775808.0) return min;
    return static_cast<std::int64_t>(d);
  }
  if (it->is_string()) return text::decimal_int64(it->get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace

// Numbers keep their JSON spelling, so 5 and 5.0 give different text and therefore different keys.
std::string json_member_text(const Json& value, std::string_view member) {
  if (!value.is_object()) return {};
  const auto it = value.find(std::string(member));
  if (it == value.end()) return {};
  if (it->is_number()) return it->dump();
  if (it->is_string()) return std::string(text::trim_white(it->get_ref<const std::string&>()));
  return {};
}

std::optional<std::string> json_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::set<std::string> string_set(const Json& array) {
  std::set<std::string> out;
  if (!array.is_array()) return out;
  for (const Json& element : array)
    if (auto s = json_string(element)) out.insert(std::move(*s));
  return out;
}

// The fields are joined with "|", and a missing field is simply empty, so two entries lacking the
// same fields still match.
std::string error_log_key(const Json& entry) {
  return json_member_text(entry, "version") + "|" + json_member_text(entry, "message") + "|" + first_stack_line(entry);
}

std::string bug_key(const Json& entry) {
  return json_member_text(entry, "key") + "|" + json_member_text(entry, "message") + "|" + first_stack_line(entry);
}

// An entry without a version also counts as known, as long as its message holds the aura-taint
// text.
bool is_known_aura_taint(const Json& entry) {
  const std::string version = json_member_text(entry, "version");
  return json_member_text(entry, "message").find(aura_taint_text) != std::string::npos &&
         (version.empty() || version == known_aura_version);
}

// Unlike the library's operator==, integer and float kinds stay apart. Within integers, signed and
// unsigned values are compared by value.
bool json_equal(const Json& a, const Json& b) {
  const bool a_int = a.is_number_integer(), b_int = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_int != b_int) return false;
    if (!a_int) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
    // One unsigned, one signed: equal only when the signed one is not negative.
    const Json& s = a.is_number_unsigned() ? b : a;
    const Json& u = a.is_number_unsigned() ? a : b;
    return s.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// "99" sorts before "100" because it is shorter. Keys of equal length fall back to plain byte
// order.
bool quest_key_less(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

CompareResult compare_harvests(const HarvestSnapshot& old_snap, const HarvestSnapshot& new_snap,
                               const std::optional<Json>& logs) {
  CompareResult r;
  r.quests_old = old_snap.quests.size();
  r.quests_new = new_snap.quests.size();
  std::vector<std::string> added, removed, changed;
  // A quest counts as changed when it is present in both tables with different digests. Removed
  // quests are found by the reverse lookup below.
  for (std::size_t i = 0; i < new_snap.quests.size(); ++i) {
    const std::string_view key = new_snap.quests.key(i);
    const auto old = old_snap.quests.find(key);
    if (!old) added.emplace_back(key);
    else if (old_snap.quests.digest(*old) != new_snap.quests.digest(i)) changed.emplace_back(key);
  }
  for (std::size_t i = 0; i < old_snap.quests.size(); ++i)
    if (!new_snap.quests.find(old_snap.quests.key(i))) removed.emplace_back(old_snap.quests.key(i));
  // Sorting after collection makes the output order independent of each table's own order.
  for (auto* keys : {&added, &removed, &changed}) std::sort(keys->begin(), keys->end(), quest_key_less);
  r.quests_added = quest_titles(added, new_snap.quests);
  r.quests_removed = quest_titles(removed, old_snap.quests);
  r.quests_changed = quest_titles(changed, new_snap.quests);

  for (const char* name : world_lists) {
    const auto count = [&](const HarvestSnapshot& s) {
      const auto it = s.world.find(name);
      return it == s.world.end() ? std::uint64_t{0} : it->second;
    };
    r.world[name] = {count(old_snap), count(new_snap)};
  }

  // Takes the union of both snapshots' names in byte order, so a character present on only one
  // side still gets a record, with nulls on the missing side.
  std::set<std::string> names;
  for (const auto& [name, c] : old_snap.characters) names.insert(name);
  for (const auto& [name, c] : new_snap.characters) names.insert(name);
  for (const std::string& name : names) {
    const auto find = [&](const HarvestSnapshot& s) {
      const auto it = s.characters.find(name);
      return it == s.characters.end() ? Json(nullptr) : it->second;
    };
    const Json old_c = find(old_snap), new_c = find(new_snap);
    // The set differences below need sorted, unique input, which string_set gives. Non-string
    // array elements are ignored.
    const std::set<std::string> old_keys = string_set(member_or_null(old_c, "zozirDoneKeys"));
    const std::set<std::string> new_keys = string_set(member_or_null(new_c, "zozirDoneKeys"));
    std::vector<std::string> done_added, done_removed;
    std::set_difference(new_keys.begin(), new_keys.end(), old_keys.begin(), old_keys.end(),
                        std::back_inserter(done_added));
    std::set_difference(old_keys.begin(), old_keys.end(), new_keys.begin(), new_keys.end(),
                        std::back_inserter(done_removed));
    Json change = Json::object();
    change["name"] = name;
    change["level_old"] = member_or_null(old_c, "level");
    change["level_new"] = member_or_null(new_c, "level");
    change["done_old"] = member_or_null(old_c, "zozirDone");
    change["done_new"] = member_or_null(new_c, "zozirDone");
    change["done_added"] = done_added;
    change["done_removed"] = done_removed;
    r.characters.push_back(std::move(change));
  }

  // Known aura-taint entries are excluded on both sides, so they can never appear among the new
  // errors.
  std::set<std::string> old_errors;
  for (const Json& e : old_snap.error_log)
    if (!is_known_aura_taint(e)) old_errors.insert(error_log_key(e));
  for (const Json& e : new_snap.error_log)
    if (!is_known_aura_taint(e) && !old_errors.contains(error_log_key(e))) r.new_errors.push_back(e);

  const auto first_known = [](const std::vector<Json>& log) -> const Json* {
    for (const Json& e : log)
      if (is_known_aura_taint(e)) return &e;
    return nullptr;
  };
  // The baseline comes from the new log's first known entry and falls back to the old log's, so it
  // stays set when the new harvest has none.
  const Json* baseline = first_known(new_snap.error_log);
  if (!baseline) baseline = first_known(old_snap.error_log);
  if (baseline) r.baseline_count = baseline_of(*baseline);
  // Only a count of 62 or more raises the flag. A missing or unreadable count never does.
  r.baseline_increased = r.baseline_count && *r.baseline_count >= 62;

  std::set<std::string> old_bugs;
  for (const Json& b : old_snap.bugs) old_bugs.insert(bug_key(b));
  for (const Json& b : new_snap.bugs)
    if (!old_bugs.contains(bug_key(b))) r.new_bugs.push_back(b);

  // Only the length of crashDumps is used. Missing logs, a non-object value or a non-array member
  // leave the count at 0.
  if (logs && logs->is_object()) {
    const auto it = logs->find("crashDumps");
    if (it != logs->end() && it->is_array()) r.crash_dumps = it->size();
  }
  // Any single signal is enough to set the flag: new errors, a raised baseline, new bugs or one
  // crash dump.
  r.has_new_errors = !r.new_errors.empty() || r.baseline_increased || !r.new_bugs.empty() || r.crash_dumps > 0;
  r.quest_drops = !r.quests_removed.empty();
  return r;
}

}  // namespace harvest
