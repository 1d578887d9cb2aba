#pragma once

// What the comparison of two harvests needs of one learned quest: its title and whether its
// object changed. A digest stands for the object, so that a snapshot of tens of thousands of
// quests takes a few megabytes instead of a tree of JSON objects each.

#include <array>
#include <string>

#include "util/json_write.h"

namespace harvest {

struct QuestFacts {
  std::string title;                    // json_member_text of the object's "title"
  std::array<unsigned char, 32> digest{};  // SHA-256 of the object's canonical form
  friend bool operator==(const QuestFacts&, const QuestFacts&) = default;
};

// The facts of one quest object. Two objects get the same digest exactly when json_equal holds
// for them: integers and floats differ, members in another order do not, 0.0 equals -0.0. (NaN,
// which json_equal never finds equal, cannot come from SavedVariables: it becomes null.)
QuestFacts quest_facts(const Json& quest);

}  // namespace harvest
