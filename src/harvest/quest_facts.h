#pragma once

// What the comparison of two harvests needs of the learned quests: each quest's title and
// whether its object changed. A digest stands for the object, and the keys and titles of a
// snapshot share one buffer, so that 50,000 quests take about 4 MB instead of a tree of JSON
// objects each.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_write.h"

namespace harvest {

using QuestDigest = std::array<unsigned char, 16>;

struct QuestFacts {
  std::string title;    // json_member_text of the object's "title"
  QuestDigest digest{};  // the first 16 bytes of the SHA-256 of the object's canonical form
  friend bool operator==(const QuestFacts&, const QuestFacts&) = default;
};

// The facts of one quest object. Two objects get the same digest exactly when json_equal holds
// for them: integers and floats differ, members in another order do not, 0.0 equals -0.0. (NaN,
// which json_equal never finds equal, cannot come from SavedVariables: it becomes null.)
QuestFacts quest_facts(const Json& quest);

// The quests of one snapshot by key. Quests are put in file and entry order; `finish` then sorts
// them by the keys' bytes, the last quest put under a key replacing the earlier ones. Lookups and
// positions are valid only after `finish`.
class QuestTable {
 public:
  void put(std::string_view key, const QuestFacts& facts);
  void finish();

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  std::string_view key(std::size_t at) const { return text(slots_[at].key_at, slots_[at].key_size); }
  std::string_view title(std::size_t at) const { return text(slots_[at].title_at, slots_[at].title_size); }
  const QuestDigest& digest(std::size_t at) const { return slots_[at].digest; }
  // The position of the key, if it has a quest.
  std::optional<std::size_t> find(std::string_view key) const;
  std::optional<QuestFacts> get(std::string_view key) const;

 private:
  struct Slot {
    std::size_t key_at = 0;
    std::size_t title_at = 0;
    std::uint32_t key_size = 0;
    std::uint32_t title_size = 0;
    QuestDigest digest{};
  };
  std::string_view text(std::size_t at, std::uint32_t size) const { return std::string_view(texts_).substr(at, size); }

  std::vector<Slot> slots_;
  std::string texts_;
};

}  // namespace harvest
