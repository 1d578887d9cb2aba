#pragma once

// The comparison of a harvest with the previous one: what the guide learned, how each character
// moved, which errors are new.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harvest/snapshot.h"
#include "util/json_write.h"

namespace harvest {

using QuestList = std::vector<std::pair<std::string, std::string>>;

struct CompareResult {
  std::uint64_t quests_old = 0;
  std::uint64_t quests_new = 0;
  QuestList quests_added;
  QuestList quests_removed;
  QuestList quests_changed;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> world;
  std::vector<Json> characters;
  std::vector<Json> new_errors;
  std::optional<std::int64_t> baseline_count;
  bool baseline_increased = false;
  std::vector<Json> new_bugs;
  std::uint64_t crash_dumps = 0;
  bool has_new_errors = false;
  bool quest_drops = false;
};

// The error-log version whose aura-taint entry is known and only counted.
inline constexpr char known_aura_version[] = "1.0.117";

// Pure: never fails and touches nothing. `logs` is the new harvest's logs.json, when readable.
CompareResult compare_harvests(const HarvestSnapshot& old_snap, const HarvestSnapshot& new_snap,
                               const std::optional<Json>& logs);

// A member as text: a number's JSON text, a string trimmed of white space, else empty.
std::string json_member_text(const Json& value, std::string_view member);
// A string's text unchanged; nothing for other kinds.
std::optional<std::string> json_string(const Json& value);
// The strings among the elements, each once, in byte order.
std::set<std::string> string_set(const Json& array);
std::string error_log_key(const Json& entry);
std::string bug_key(const Json& entry);
bool is_known_aura_taint(const Json& entry);
// Equality that keeps integers and floats apart (1 differs from 1.0) at every depth.
bool json_equal(const Json& a, const Json& b);
// Shorter keys first, then byte order: decimal keys come in numeric order.
bool quest_key_less(const std::string& a, const std::string& b);

}  // namespace harvest
