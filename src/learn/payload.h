#pragma once

// The learning-data document that is previewed and, with the user's consent, posted to the
// release website, and its exact JSON text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/version.h"

namespace learn {

inline constexpr char payload_kind[] = "vavedad-ivore-dedoz";

// The service roles an NPC record may name, compared exactly.
inline constexpr std::array<std::string_view, 14> service_role_names = {
    "vendor", "repair", "trainer", "class", "flight", "inn", "bank",
    "mail",   "auction", "stable", "guild", "battlemaster", "spirit", "quest",
};

struct LearnSpot {
  std::int64_t map = 0;  // 1..99,999,999
  double x = 0;          // 0..100, one decimal
  double y = 0;
};

struct LearnObjective {
  std::string text;
  std::optional<std::string> kind;       // ASCII letters only, at most 20, possibly empty
  std::optional<std::int64_t> required;  // 1..9999
};

struct LearnQuest {
  std::int64_t id = 0;
  std::optional<std::string> title;
  std::optional<std::int64_t> level;  // 1..80
  std::optional<std::string> description;
  std::optional<std::string> objectives_text;
  std::vector<LearnObjective> objectives;
  std::optional<std::string> giver;
  std::optional<std::string> turnin;
  std::optional<LearnSpot> accept;
  std::optional<LearnSpot> handin;
  std::optional<std::string> completion;
  std::optional<std::string> progress;
  std::optional<std::string> rewards;
  std::vector<std::string> reward_names;
};

struct LearnService {
  std::int64_t npc = 0;
  std::int64_t map = 0;
  double x = 0;
  double y = 0;
  std::optional<std::string> name;
  std::vector<std::string> roles;  // at least one of service_role_names
};

// What one NPC sells or drops: 1 to 300 item ids, ascending.
struct NpcItems {
  std::int64_t npc = 0;
  std::vector<std::int64_t> items;
};

struct ItemName {
  std::int64_t id = 0;
  std::string name;
};

struct LearnPayload {
  std::uint32_t schema = 1;
  std::string kind = payload_kind;
  std::string install_id;
  std::string manager_version = program_version;
  std::string addon_version;
  std::string day;  // UTC, %Y-%m-%d
  std::vector<LearnQuest> quests;        // ascending id
  std::vector<LearnService> services;    // ascending map, then npc
  std::vector<NpcItems> sells;           // ascending npc
  std::vector<NpcItems> loot;            // ascending npc
  std::vector<ItemName> items;           // ascending id
};

// True when none of the five lists holds anything: there is nothing to share.
bool is_empty(const LearnPayload& payload);

// Pretty-printed with a two-space indent and no final line feed; absent members are left out, as
// are empty "objectives" and "rewardNames"; the payload's five lists are always written. Cannot
// fail; the same payload always gives the same text.
std::string write_learn_json(const LearnPayload& payload);

// The length a quest adds to its list's text, its indent included (the separators aside).
std::size_t element_length(const LearnQuest& quest);

// The lengths of the five lists, in the payload's order.
struct ListLengths {
  std::size_t quests = 0, services = 0, sells = 0, loot = 0, items = 0;
};

// The length of write_learn_json's text for the payload with its lists cut short, without
// writing it: each element's text is measured once, when first needed, and measuring stops as
// soon as a list alone passes the limit asked about, so a huge payload costs no more than the
// part of it that fits.
class PayloadMeter {
 public:
  explicit PayloadMeter(const LearnPayload& payload);
  // The exact length when it is at most `limit`; otherwise some number above `limit`.
  std::size_t length(const ListLengths& lengths, std::size_t limit);

 private:
  struct Totals {
    std::vector<std::size_t> running{0};  // [k]: the first k elements' texts
  };
  template <class T, class Put>
  std::size_t list_length(Totals& totals, const std::vector<T>& values, Put put, std::size_t n, std::size_t limit);

  const LearnPayload& payload_;
  std::size_t base_ = 0;  // the text with all five lists empty
  Totals quests_, services_, sells_, loot_, items_;
};

}  // namespace learn
