#include "learn/extract.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "util/text.h"

namespace learn {

namespace {

using sv::SvTable;
using sv::SvValue;

constexpr std::int64_t max_id = 99'999'999;

// RE2 knows only ASCII for \d and \s: the patterns spell out Unicode decimal digits and the
// characters with the White_Space property.
#define WS R"([\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"
#define DIGIT R"(\p{Nd})"

// "3/8 Kobolds slain"
const RE2& leading_count() {
  static const RE2 re("^" WS "*" DIGIT "+" WS "*/" WS "*" DIGIT "+" WS "+");
  return re;
}
// "Kobolds slain: 3/8"
const RE2& trailing_count() {
  static const RE2 re(WS "*:?" WS "*" DIGIT "+" WS "*/" WS "*" DIGIT "+" WS "*$");
  return re;
}
// "Kill the boar (complete)"
const RE2& completion_mark() {
  static const RE2 re(WS R"(*\((complete|completed|done)\))" WS "*$");
  return re;
}
// "i123:1, c45:-2; r6:10"
const RE2& rewards_pattern() {
  static const RE2 re("(?:[icr]" DIGIT "{1,9}:-?" DIGIT "{1,6}[ ,;]*)+");
  return re;
}

#undef WS
#undef DIGIT

// The text without the first match of a pattern anchored at its start or its end: the match is
// cut off the view, so that a long text is not copied.
std::string_view without_first_match(std::string_view text, const RE2& pattern) {
  re2::StringPiece match;
  if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, &match, 1)) {
    return text;
  }
  const auto start = static_cast<std::size_t>(match.data() - text.data());
  // A match at the start is a prefix (when it reaches the end too, either cut leaves nothing);
  // any other match reaches the end.
  if (start == 0) return text.substr(match.size());
  return text.substr(0, start);
}

// An objective's line without its count ("3/8 Kobolds slain", "Kobolds slain: 3/8") and without
// a mark that it is done.
std::string_view without_count_or_mark(std::string_view text) {
  text = without_first_match(text, leading_count());
  text = without_first_match(text, trailing_count());
  return without_first_match(text, completion_mark());
}

std::optional<std::string_view> string_field(const SvTable& t, std::string_view name) {
  const SvValue* v = sv::sv_get(t, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::optional<std::int64_t> int_in(const SvValue* v, std::int64_t low, std::int64_t high) {
  if (!v) return std::nullopt;
  const auto i = sv::sv_as_int(*v);
  if (!i || *i < low || *i > high) return std::nullopt;
  return i;
}

const SvTable* table_field(const SvTable& t, std::string_view name) {
  const SvValue* v = sv::sv_get(t, name);
  return v ? v->table_or_null() : nullptr;
}

std::optional<std::string> name_field(const SvTable& t, std::string_view name, const OwnNames& own) {
  const auto s = string_field(t, name);
  return s ? clean_name(own, *s) : std::nullopt;
}

std::optional<std::string> text_field(const SvTable& t, std::string_view name, const OwnNames& own) {
  const auto s = string_field(t, name);
  return s ? clean_text(own, *s) : std::nullopt;
}

// A title that is refused as a name (a line break, say) may still pass as a short text.
std::optional<std::string> title_field(const SvTable& t, const OwnNames& own) {
  const auto s = string_field(t, "title");
  if (!s) return std::nullopt;
  if (auto name = clean_name(own, *s)) return name;
  auto text = clean_text(own, *s);
  if (text && count_chars(*text) <= name_max_chars) return text;
  return std::nullopt;
}

std::optional<std::string> rewards_field(const SvTable& t) {
  const auto s = string_field(t, "rewards");
  if (!s) return std::nullopt;
  const std::string_view trimmed = text::trim_white(*s);
  if (trimmed.empty() || !RE2::FullMatch(trimmed, rewards_pattern())) return std::nullopt;
  return std::string(trimmed);
}

LearnQuest read_quest(std::int64_t id, const SvTable& t, const OwnNames& own) {
  LearnQuest q{.id = id};
  q.title = title_field(t, own);
  q.level = int_in(sv::sv_get(t, "level"), 1, 80);
  q.description = text_field(t, "description", own);
  q.objectives_text = text_field(t, "objectivesText", own);
  if (const SvTable* objectives = table_field(t, "objectives")) {
    const auto values = sv::sv_array_part(*objectives);
    std::size_t at = 0;
    while (auto o = next_objective(values, at, own)) q.objectives.push_back(std::move(*o));
  }
  q.giver = name_field(t, "giver", own);
  q.turnin = name_field(t, "turnin", own);
  q.accept = read_spot(sv::sv_get(t, "accept"));
  q.handin = read_spot(sv::sv_get(t, "handin"));
  q.completion = text_field(t, "completion", own);
  q.progress = text_field(t, "progress", own);
  q.rewards = rewards_field(t);
  if (const SvTable* names = table_field(t, "rewardNames")) {
    const auto values = sv::sv_array_part(*names);
    std::size_t at = 0;
    while (auto n = next_reward_name(values, at, own)) q.reward_names.push_back(std::move(*n));
  }
  return q;
}

// The five maps that carry the records from file to file.
struct Collected {
  // A quest's first table, read in full only when the payload can hold it: a large database holds
  // far more quests than the size cap lets through, and scrubbing all their texts took seconds.
  std::map<std::int64_t, const SvTable*> quests;
  std::vector<sv::SvDocument> documents;  // the tables above point into these
  std::map<std::pair<std::int64_t, std::int64_t>, LearnService> services;  // (map, npc)
  std::map<std::int64_t, std::set<std::int64_t>> sells;
  std::map<std::int64_t, std::set<std::int64_t>> loot;
  std::map<std::int64_t, std::string> names;
};

void read_quests(const SvTable& quests, Collected& c) {
  for (const auto& entry : quests) {
    const auto id = valid_id(entry.key);
    const SvTable* t = entry.value.table_or_null();
    // The first record of a quest wins whole, so a later one need not even be read.
    if (!id || !t || c.quests.contains(*id)) continue;
    c.quests.emplace(*id, t);
  }
}

void read_services(const SvTable& services, const OwnNames& own, Collected& c) {
  for (const auto& entry : services) {
    const SvTable* t = entry.value.table_or_null();
    if (!t) continue;
    const auto npc = int_in(sv::sv_get(*t, "npc"), 1, max_id);
    const auto map = int_in(sv::sv_get(*t, "map"), 1, max_id);
    const auto x = read_coord(sv::sv_get(*t, "x"));
    const auto y = read_coord(sv::sv_get(*t, "y"));
    if (!npc || !map || !x || !y || c.services.contains({*map, *npc})) continue;
    const SvTable* roles = table_field(*t, "roles");
    if (!roles) continue;
    LearnService s{.npc = *npc, .map = *map, .x = *x, .y = *y};
    std::size_t at = 0;
    while (auto role = next_role(*roles, at)) s.roles.push_back(std::move(*role));
    if (s.roles.empty()) continue;
    s.name = name_field(*t, "name", own);
    c.services.emplace(std::pair{*map, *npc}, std::move(s));
  }
}

template <class Qualifies>
void read_npc_items(const SvTable& table, std::map<std::int64_t, std::set<std::int64_t>>& out, Qualifies qualifies) {
  for (const auto& entry : table) {
    const auto npc = valid_id(entry.key);
    const SvTable* items = entry.value.table_or_null();
    if (!npc || !items) continue;
    auto& set = out[*npc];
    for (const auto& item : *items) {
      if (set.size() >= max_npc_items) break;
      const auto id = valid_id(item.key);
      if (id && qualifies(item.value)) set.insert(*id);
    }
  }
}

bool counts(const SvValue& v) { return !v.is_nil() && !(v.is_bool() && !v.as_bool()); }

void read_names(const SvTable& names, const OwnNames& own, Collected& c) {
  for (const auto& entry : names) {
    const auto id = valid_id(entry.key);
    if (!id || c.names.contains(*id) || !entry.value.is_string()) continue;
    if (auto name = clean_name(own, entry.value.as_string())) c.names.emplace(*id, std::move(*name));
  }
}

void read_file(std::string text, const OwnNames& own, Collected& c) {
  auto doc = sv::parse_saved_variables(std::move(text));
  if (!doc) return;
  const SvValue* db = doc->get(learn_variable);
  const SvTable* root = db ? db->table_or_null() : nullptr;
  if (!root) return;
  c.documents.push_back(std::move(*doc));
  if (const SvTable* quests = table_field(*root, "quests")) read_quests(*quests, c);
  const SvTable* world = table_field(*root, "world");
  if (!world) return;
  if (const SvTable* services = table_field(*world, "services")) read_services(*services, own, c);
  if (const SvTable* sells = table_field(*world, "sells")) read_npc_items(*sells, c.sells, counts);
  if (const SvTable* loot = table_field(*world, "loot")) {
    // NaN is not above 0; +infinity is.
    read_npc_items(*loot, c.loot, [](const SvValue& v) { return v.is_number() && v.as_number() > 0; });
  }
  if (const SvTable* names = table_field(*world, "names")) read_names(*names, own, c);
}

std::string clean_version(std::string_view version) {
  std::string out;
  for (char ch : version) {
    const bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                      ch == '.';
    if (!kept) continue;
    out.push_back(ch);
    if (out.size() == 32) break;
  }
  return out;
}

// A quest with none of a title, a description, an accept or a hand-in spot tells nothing worth
// sharing. The spots are tested first, since they need no scrub.
bool worth_sharing(const SvTable& t, const OwnNames& own) {
  return read_spot(sv::sv_get(t, "accept")) || read_spot(sv::sv_get(t, "handin")) || title_field(t, own) ||
         text_field(t, "description", own);
}

// The steps of the size cap over the list lengths: halve the first non-empty list of items,
// loot, sells, quests, services until the text fits.
ListLengths fit_lengths(PayloadMeter& meter, ListLengths n, std::size_t limit) {
  std::size_t* order[] = {&n.items, &n.loot, &n.sells, &n.quests, &n.services};
  auto halve = [&order] {
    for (std::size_t* count : order) {
      if (*count > 0) {
        *count /= 2;
        return true;
      }
    }
    return false;
  };
  while (meter.length(n, limit) > limit && halve()) {
  }
  return n;
}

}  // namespace

std::optional<std::int64_t> valid_id(const sv::SvKey& key) {
  std::optional<std::int64_t> id;
  if (key.is_int()) {
    id = key.as_int();
  } else if (key.is_name()) {
    // The integer rule of the reader, without its tolerance for surrounding blanks.
    const std::string_view s = key.as_text();
    if (s.empty() || text::trim_white(s).size() != s.size()) return std::nullopt;
    id = sv::sv_as_int(SvValue::string(s));
  }
  if (!id || *id < 1 || *id > max_id) return std::nullopt;
  return id;
}

std::optional<double> read_coord(const SvValue* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double v = value->as_number();
  if (!std::isfinite(v) || v < 0 || v > 100) return std::nullopt;
  return std::round(v * 10) / 10;
}

std::optional<LearnSpot> read_spot(const SvValue* value) {
  const SvTable* t = value ? value->table_or_null() : nullptr;
  if (!t) return std::nullopt;
  const auto map = int_in(sv::sv_get(*t, "map"), 1, max_id);
  const auto x = read_coord(sv::sv_get(*t, "x"));
  const auto y = read_coord(sv::sv_get(*t, "y"));
  if (!map || !x || !y) return std::nullopt;
  return LearnSpot{.map = *map, .x = *x, .y = *y};
}

std::optional<LearnObjective> next_objective(std::span<const SvValue* const> values, std::size_t& at,
                                             const OwnNames& own) {
  while (at < values.size()) {
    const SvTable* t = values[at++]->table_or_null();
    if (!t) continue;
    const auto raw = string_field(*t, "text");
    if (!raw) continue;
    auto text = clean_text(own, without_count_or_mark(*raw));
    if (!text) continue;
    LearnObjective o{.text = std::move(*text)};
    if (const auto kind = string_field(*t, "kind")) {
      const bool letters = kind->size() <= 20 && kind->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                          "abcdefghijklmnopqrstuvwxyz") ==
                                                     std::string_view::npos;
      // A kind is shared as written, so it must not be one of this PC's own names.
      if (letters && !is_own_name(own, *kind)) o.kind = std::string(*kind);
    }
    o.required = int_in(sv::sv_get(*t, "required"), 1, 9999);
    return o;
  }
  return std::nullopt;
}

std::optional<std::string> next_reward_name(std::span<const SvValue* const> values, std::size_t& at,
                                            const OwnNames& own) {
  while (at < values.size()) {
    const SvValue* v = values[at++];
    if (!v->is_string()) continue;
    if (auto name = clean_name(own, v->as_string())) return name;
  }
  return std::nullopt;
}

std::optional<std::string> next_role(const sv::SvTable& entries, std::size_t& at) {
  while (at < entries.size()) {
    const sv::SvEntry entry = entries[at++];
    if (!counts(entry.value)) continue;
    const std::string key = sv::sv_key_text(entry.key);
    for (std::string_view role : service_role_names) {
      if (key == role) return key;
    }
  }
  return std::nullopt;
}

std::vector<NpcItems> npc_item_lists(std::map<std::int64_t, std::set<std::int64_t>> items) {
  std::vector<NpcItems> out;
  for (auto& [npc, set] : items) {
    if (set.empty()) continue;
    out.push_back({.npc = npc, .items = std::vector<std::int64_t>(set.begin(), set.end())});
  }
  return out;
}

void fit_payload(LearnPayload& p, std::size_t limit) {
  PayloadMeter meter(p);
  const ListLengths n = fit_lengths(meter, {.quests = p.quests.size(), .services = p.services.size(),
                                            .sells = p.sells.size(), .loot = p.loot.size(), .items = p.items.size()},
                                    limit);
  p.items.resize(n.items);
  p.loot.resize(n.loot);
  p.sells.resize(n.sells);
  p.quests.resize(n.quests);
  p.services.resize(n.services);
}

LearnPayload build_learn_payload(std::vector<std::string> texts, const OwnNames& own, const std::string& install_id,
                                 const std::string& addon_version, const std::string& day) {
  Collected c;
  for (auto& text : texts) {
    read_file(std::move(text), own, c);
    text = std::string();
  }
  LearnPayload p;
  p.install_id = install_id;
  p.addon_version = clean_version(addon_version);
  p.day = day;
  for (auto& [key, service] : c.services) p.services.push_back(std::move(service));
  p.sells = npc_item_lists(std::move(c.sells));
  p.loot = npc_item_lists(std::move(c.loot));
  for (auto& [id, name] : c.names) p.items.push_back({.id = id, .name = std::move(name)});

  std::vector<std::pair<std::int64_t, const SvTable*>> shared;
  for (const auto& [id, table] : c.quests) {
    if (worth_sharing(*table, own)) shared.emplace_back(id, table);
  }
  // Quests are read in full in id order until they alone pass the cap; the cap never keeps more
  // quests than that, and never measures past them.
  std::size_t quest_bytes = 0;
  for (const auto& [id, table] : shared) {
    if (quest_bytes > max_payload_bytes) break;
    p.quests.push_back(read_quest(id, *table, own));
    quest_bytes += element_length(p.quests.back());
  }
  PayloadMeter meter(p);
  const ListLengths n = fit_lengths(meter, {.quests = shared.size(), .services = p.services.size(),
                                            .sells = p.sells.size(), .loot = p.loot.size(), .items = p.items.size()},
                                    max_payload_bytes);
  p.items.resize(n.items);
  p.loot.resize(n.loot);
  p.sells.resize(n.sells);
  p.quests.resize(std::min(n.quests, p.quests.size()));
  p.services.resize(n.services);
  return p;
}

}  // namespace learn
