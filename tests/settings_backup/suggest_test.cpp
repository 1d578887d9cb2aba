/*
 * Checks how suggest_mapping pairs backed-up accounts and characters with those in the tree found
 * here, using a table of cases that each hold a manifest, the tree and the expected account and
 * character maps. A second test walks character keys in tree order with a cursor and checks the
 * helpers that test the account and character parts of a slash-joined key.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "settings_backup/suggest.h"

namespace {

using namespace settings_backup;
using Map = std::map<std::string, std::string>;

// Builds a manifest from only an account list and character triples of account, realm and name,
// leaving every other field default-constructed.
Manifest backup(std::vector<std::string> accounts, std::vector<CharRef> characters) {
  Manifest m;
  m.accounts = std::move(accounts);
  m.characters = std::move(characters);
  return m;
}

TEST(SuggestMapping, AccountRulesThenCharacterRulesInOrder) {
  struct Case {
    const char* name;
    Manifest manifest;
    WtfTree here;
    Map accounts;
    Map characters;
  };
  // One account B with realm R holding C and realm S holding D; in the first case A maps to B
  // because each side has exactly one account.
  const WtfTree b_two{{"B", {{"R", {"C"}}, {"S", {"D"}}}}};
  // Trace of the first case: A/R/C finds B/R/C by realm and name. A/T/C has no realm T here, so it
  // falls back to the only character named C. A/T/X matches nothing and is left out.
  const Case cases[] = {
      {"same realm and name, then the only one of that name, then nothing",
       backup({"A"}, {{"A", "R", "C"}, {"A", "T", "C"}, {"A", "T", "X"}}), b_two, {{"A", "B"}},
       {{"A/R/C", "B/R/C"}, {"A/T/C", "B/R/C"}}},
      {"one and one on both sides, other names", backup({"X"}, {{"X", "r", "c"}}), {{"Y", {{"s", {"d"}}}}},
       {{"X", "Y"}}, {{"X/r/c", "Y/s/d"}}},
      {"letter case is no match by name, one and one still is", backup({"acc"}, {}), {{"ACC", {}}}, {{"acc", "ACC"}},
       {}},
      {"letter case with two accounts here", backup({"acc"}, {}), {{"ACC", {}}, {"other", {}}}, {}, {}},
      {"same names kept, an unknown account gets nothing", backup({"A", "B"}, {}), {{"A", {}}, {"C", {}}},
       {{"A", "A"}}, {}},
      {"the only character of the account it goes to",
       backup({"B"}, {{"B", "R1", "X"}, {"Q", "R2", "V"}}),
       {{"B", {{"S", {"Y"}}}}, {"Z", {{"S", {"W"}}}}}, {{"B", "B"}}, {{"B/R1/X", "B/S/Y"}}},
      {"two backup characters going to one account get nothing",
       backup({"B"}, {{"B", "R1", "X"}, {"B", "R2", "V"}}),
       {{"B", {{"S", {"Y"}}}}, {"Z", {{"S", {"W"}}}}}, {{"B", "B"}}, {}},
      {"same realm and name under the first account that has it",
       backup({"Q"}, {{"Q", "R", "C"}}), {{"E", {}}, {"F", {{"Empty", {}}, {"R", {"C"}}}}, {"G", {{"R", {"C"}}}}}, {},
       {{"Q/R/C", "F/R/C"}}},
      {"nothing here", backup({"A"}, {{"A", "R", "C"}}), {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, since all cases run in one test.
    SCOPED_TRACE(c.name);
    const Mapping m = suggest_mapping(c.manifest, c.here);
    EXPECT_EQ(m.accounts, c.accounts);
    EXPECT_EQ(m.characters, c.characters);
  }
}

TEST(SuggestMapping, CharacterKeysInTreeOrder) {
  const WtfTree here{{"A", {}}, {"B", {{"Empty", {}}, {"R", {"x", "y"}}}}, {"C", {{"S", {"z"}}}}};
  std::vector<std::string> keys;
  // A default cursor starts before the first key. Account A has no realms and realm Empty has no
  // characters, so neither yields a key.
  CharacterCursor cursor;
  while (auto k = next_character_key(here, cursor)) keys.push_back(*k);
  EXPECT_EQ(keys, (std::vector<std::string>{"B/R/x", "B/R/y", "C/S/z"}));
  EXPECT_TRUE(key_has_account("B/R/x", "B"));
  EXPECT_FALSE(key_has_account("B/R/x", "b"));
  EXPECT_TRUE(key_has_character("B/R/x", "x"));
  // The whole last segment must match, so xy does not count as y; account matching is
  // case-sensitive.
  EXPECT_FALSE(key_has_character("B/R/xy", "y"));
}

}  // namespace
