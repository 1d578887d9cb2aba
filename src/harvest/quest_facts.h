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
  // Room for `more` further quests, so that a large file's quests need no growing copies.
  void reserve(std::size_t more) { slots_.reserve(slots_.size() + more); }
  void finish();

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  std::string_view key(std::size_t at) const { return key_of(slots_[at]); }
  std::string_view title(std::size_t at) const { return title_of(slots_[at]); }
  const QuestDigest& digest(std::size_t at) const { return slots_[at].digest; }
  // The position of the key, if it has a quest.
  std::optional<std::size_t> find(std::string_view key) const;
  std::optional<QuestFacts> get(std::string_view key) const;

 private:
  // 32 bytes a quest: offsets into the text of the table's own part.
  struct Slot {
    std::uint32_t part = 0;
    std::uint32_t key_at = 0;
    std::uint32_t key_size = 0;
    std::uint32_t title_size = 0;  // the title follows the key
    QuestDigest digest{};
  };
  std::string_view text(const Slot& s, std::uint32_t at, std::uint32_t size) const {
    return std::string_view(texts_[s.part]).substr(at, size);
  }
  std::string_view key_of(const Slot& s) const { return text(s, s.key_at, s.key_size); }
  std::string_view title_of(const Slot& s) const { return text(s, s.key_at + s.key_size, s.title_size); }

  std::vector<Slot> slots_;
  // The keys and titles, each text below 4 GiB so that 32-bit offsets reach every byte.
  std::vector<std::string> texts_;
};

}  // namespace harvest
