#pragma once

// The guide's learning database (its account-wide SavedVariables table DuvuredErovoLearnDB) as
// the learn upload document: every value checked against its shape and range, every free text
// scrubbed, records from several files merged with the first one winning, fixed orders, and the
// document cut down until its JSON text is at most 1,000,000 bytes. Nothing here fails: what
// cannot be used is left out without a message.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "learn/payload.h"
#include "learn/scrub.h"
#include "sv/sv.h"

namespace learn {

inline constexpr char learn_variable[] = "DuvuredErovoLearnDB";
inline constexpr std::size_t max_payload_bytes = 1'000'000;
inline constexpr std::size_t max_npc_items = 300;

// The files' texts in the order collect_learn found them, which decides which record wins.
LearnPayload build_learn_payload(std::vector<std::string> texts, const OwnNames& own, const std::string& install_id,
                                 const std::string& addon_version, const std::string& day);

// A key as an id in 1..99,999,999: an Int key, or a Name key that is a sign and ASCII digits.
std::optional<std::int64_t> valid_id(const sv::SvKey& key);

// A finite Number in 0..100, rounded to one decimal (halves away from zero). Takes null.
std::optional<double> read_coord(const sv::SvValue* value);

// A table with an integer "map" in 1..99,999,999 and coordinates "x" and "y". Takes null.
std::optional<LearnSpot> read_spot(const sv::SvValue* value);

// Steppers over an objectives array, a reward-names array and a roles table: each gives the next
// element that qualifies from `at` on, moving `at` past it, or none at the end.
std::optional<LearnObjective> next_objective(std::span<const sv::SvValue* const> values, std::size_t& at,
                                             const OwnNames& own);
std::optional<std::string> next_reward_name(std::span<const sv::SvValue* const> values, std::size_t& at,
                                            const OwnNames& own);
std::optional<std::string> next_role(const sv::SvTable& entries, std::size_t& at);

// One entry per npc with items, npcs and items ascending.
std::vector<NpcItems> npc_item_lists(std::map<std::int64_t, std::set<std::int64_t>> items);

// Halves the first non-empty list of items, loot, sells, quests, services, in that order, until
// write_learn_json's text is at most `limit` bytes.
void fit_payload(LearnPayload& payload, std::size_t limit = max_payload_bytes);

}  // namespace learn
