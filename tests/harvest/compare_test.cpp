/*
 * Checks compare_harvests and its helpers on hand-built snapshots: quest tables diffed by exact
 * JSON equality and the digest that stands for it, QuestTable's key handling, error-log and bug
 * diffs with the aura count baseline, character and world rows, and json_member_text. Quest tables
 * are filled with put and sealed with finish before they are read.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "harvest/compare.h"

namespace {

using namespace harvest;

Json parse(const char* text) { return Json::parse(text); }

TEST(Compare, QuestsKeepIntegersAndFloatsApart) {
  HarvestSnapshot old_snap, new_snap;
  old_snap.quests.put("1", quest_facts(parse(R"({"level": 1, "title": "One"})")));
  // 1 and 1.0 are different JSON here, so quest 1 counts as changed; quest 2 only reorders its
  // members and does not.
  new_snap.quests.put("1", quest_facts(parse(R"({"level": 1.0, "title": "One"})")));
  old_snap.quests.put("2", quest_facts(parse(R"({"a": 1, "b": [1, {"c": 2}]})")));
  new_snap.quests.put("2", quest_facts(parse(R"({"b": [1, {"c": 2}], "a": 1})")));
  old_snap.quests.put("3", quest_facts(parse(R"({"title": "Gone"})")));
  // Blank titles fall back to "Quest <key>", and the numeric title below is written out as text.
  for (const char* key : {"100", "9", "10", "ab", "b"}) new_snap.quests.put(key, quest_facts(parse(R"({"title": "  "})")));
  new_snap.quests.put("zz", quest_facts(parse(R"({"title": 2.5})")));
  old_snap.quests.finish();
  new_snap.quests.finish();
  const CompareResult r = compare_harvests(old_snap, new_snap, std::nullopt);
  EXPECT_EQ(r.quests_old, 3u);
  EXPECT_EQ(r.quests_new, 8u);
  EXPECT_EQ(r.quests_changed, (QuestList{{"1", "One"}}));
  EXPECT_EQ(r.quests_removed, (QuestList{{"3", "Gone"}}));
  // Added quests order by key length, then bytes: 9 and b, then 10, ab and zz, then 100.
  EXPECT_EQ(r.quests_added, (QuestList{{"9", "Quest 9"},
                                        {"b", "Quest b"},
                                        {"10", "Quest 10"},
                                        {"ab", "Quest ab"},
                                        {"zz", "2.5"},
                                        {"100", "Quest 100"}}));
  EXPECT_TRUE(r.quest_drops);
  EXPECT_FALSE(r.has_new_errors);
  EXPECT_FALSE(json_equal(parse("1"), parse("1.0")));
  EXPECT_FALSE(json_equal(parse(R"({"a":1})"), parse(R"({"a":1.0})")));
  EXPECT_TRUE(json_equal(parse("[1, -2, 3.5]"), parse("[1, -2, 3.5]")));
}

// A quest's digest tells two objects apart exactly when json_equal does.
TEST(Compare, QuestDigestAgreesWithJsonEqual) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
  };
  // Several pairs join or move text and nesting, so a digest that ran strings or levels together
  // would match where json_equal tells the pair apart.
  const Case cases[] = {
      {"same", R"({"title":"One","level":1.0})", R"({"level":1.0,"title":"One"})"},
      {"integer and float", R"({"level":1})", R"({"level":1.0})"},
      {"zero and minus zero", R"({"x":0.0})", R"({"x":-0.0})"},
      {"unsigned and signed", R"({"x":5})", R"({"x":5})"},
      {"string and number", R"({"x":"1"})", R"({"x":1})"},
      {"array order", R"({"o":["a","b"]})", R"({"o":["b","a"]})"},
      {"nesting moved", R"({"o":[["a"],"b"]})", R"({"o":["a",["b"]]})"},
      {"texts joined", R"({"o":["ab","c"]})", R"({"o":["a","bc"]})"},
      {"member to value", R"({"ab":"c"})", R"({"a":"bc"})"},
      {"empty object and array", R"({"r":{}})", R"({"r":[]})"},
      {"null and false", R"({"r":null})", R"({"r":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json a = parse(c.a), b = parse(c.b);
    // The parsed 5 is replaced by a signed 64-bit value, so this pair differs only in how the
    // integer is held.
    if (std::string_view(c.name) == "unsigned and signed") b["x"] = std::int64_t{5};
    EXPECT_EQ(quest_facts(a).digest == quest_facts(b).digest, json_equal(a, b));
  }
}

TEST(Compare, QuestTableKeepsTheLastQuestOfAKeyInByteOrder) {
  QuestTable table;
  table.put("9", quest_facts(parse(R"({"title": "first"})")));
  table.put("10", quest_facts(parse(R"({"title": "ten"})")));
  // A second put under 9 replaces the first; after finish the keys are in byte order, so 10 comes
  // before 9, unlike the added-quest list above.
  table.put("9", quest_facts(parse(R"({"title": "second"})")));
  table.finish();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.key(0), "10");
  EXPECT_EQ(table.key(1), "9");
  EXPECT_EQ(table.get("9"), quest_facts(parse(R"({"title": "second"})")));
  EXPECT_FALSE(table.find("1"));
}

TEST(Compare, ErrorsBaselineAndBugs) {
  // The message the baseline looks for; the entries below hold it after "x ", so it need not start
  // the message.
  const std::string aura = "Auras cannot be accessed when secret while tainted by 'DuvuredErovo'";
  struct Case {
    const char* name;
    Json count;
    std::optional<std::int64_t> baseline;
    bool increased;
  };
  // Counts are read from numbers and from texts with at most one sign; a fraction is cut toward
  // zero, 1e300 is held at the int64 maximum, and a leading space or a bool gives no count. The
  // cases put the increase between 61 and 62.
  const std::vector<Case> cases = {
      {"62", 62, 62, true},           {"text 62", "62", 62, true},     {"61", 61, 61, false},
      {"61.9", 61.9, 61, false},      {"space", " 62", std::nullopt, false}, {"plus", "+70", 70, true},
      {"huge", 1e300, std::numeric_limits<std::int64_t>::max(), true},     {"bool", true, std::nullopt, false},
      // One sign at most: a text with two reads as no count at all.
      {"plus minus", "+-5", std::nullopt, false},   {"minus plus", "-+70", std::nullopt, false},
      {"plus plus", "++70", std::nullopt, false},   {"minus", "-5", -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HarvestSnapshot old_snap, new_snap;
    new_snap.error_log = {Json{{"message", "x " + aura}, {"count", c.count}}};
    const CompareResult r = compare_harvests(old_snap, new_snap, std::nullopt);
    EXPECT_EQ(r.baseline_count, c.baseline);
    EXPECT_EQ(r.baseline_increased, c.increased);
    // In none of these cases is the aura entry reported as a new error.
    EXPECT_TRUE(r.new_errors.empty());
  }

  HarvestSnapshot old_snap, new_snap;
  old_snap.error_log = {Json{{"message", " boom "}, {"version", "1.0"}, {"stack", "a.lua:1\r\nmore"}},
                        Json{{"message", aura}, {"version", "1.0.117"}, {"count", 70}}};
  // boom differs from the old entry only in outer spaces, the line ending and what follows the
  // stack's first line, and is not new; both copies of "new" are kept, and the aura entry of
  // version 1.0.118 comes last.
  new_snap.error_log = {Json{{"message", "boom"}, {"version", "1.0 "}, {"stack", " a.lua:1\nother"}},
                        Json{{"message", "new"}}, Json{{"message", "new"}},
                        Json{{"message", aura}, {"version", "1.0.118"}, {"count", 99}}};
  old_snap.bugs = {Json{{"key", "1"}, {"message", "m"}, {"stack", "s"}}};
  // Bug 1 is known by its key even though its stack grew, so only bug 2 is new.
  new_snap.bugs = {Json{{"key", "1"}, {"message", "m"}, {"stack", "s\nx"}}, Json{{"key", "2"}, {"message", "m"}}};
  const CompareResult r = compare_harvests(old_snap, new_snap, parse(R"({"crashDumps": [{}, {}]})"));
  ASSERT_EQ(r.new_errors.size(), 3u);
  EXPECT_EQ(r.new_errors[2]["version"], "1.0.118");
  // The new log holds no known entry, so the old one's count stands.
  EXPECT_EQ(r.baseline_count, 70);
  ASSERT_EQ(r.new_bugs.size(), 1u);
  EXPECT_EQ(r.new_bugs[0]["key"], "2");
  EXPECT_EQ(r.crash_dumps, 2u);
  EXPECT_TRUE(r.has_new_errors);

  // A known entry in the new log without a usable count gives no count, whatever the old one had.
  new_snap.error_log.push_back(Json{{"message", aura}});
  EXPECT_EQ(compare_harvests(old_snap, new_snap, std::nullopt).baseline_count, std::nullopt);
  EXPECT_EQ(compare_harvests(old_snap, new_snap, parse("[]")).crash_dumps, 0u);
}

TEST(Compare, CharactersAndWorld) {
  HarvestSnapshot old_snap, new_snap;
  // The old keys hold a number and a duplicate: removed lists "a" once and no 3, and added lists
  // "c".
  old_snap.characters["bob"] = parse(R"({"level": 10, "zozirDone": 2, "zozirDoneKeys": ["a", "b", 3, "a"]})");
  new_snap.characters["bob"] = parse(R"({"level": 11, "zozirDone": 2, "zozirDoneKeys": ["b", "c"]})");
  new_snap.characters["Zed"] = parse(R"({"level": 60, "zozirDone": 12, "zozirDoneKeys": ["x"]})");
  old_snap.characters["Amy"] = parse(R"({"level": 5, "zozirDone": 1, "zozirDoneKeys": ["q"]})");
  new_snap.world = {{"loot", 4}, {"extra", 9}};
  const CompareResult r = compare_harvests(old_snap, new_snap, std::nullopt);
  // Rows come in byte order of name, so Amy and Zed sort before bob; a side without the character
  // gives nulls.
  ASSERT_EQ(r.characters.size(), 3u);
  EXPECT_EQ(r.characters[0].dump(),
            R"({"done_added":[],"done_new":null,"done_old":1,"done_removed":["q"],"level_new":null,"level_old":5,"name":"Amy"})");
  EXPECT_EQ(r.characters[1].dump(),
            R"({"done_added":["x"],"done_new":12,"done_old":null,"done_removed":[],"level_new":60,"level_old":null,"name":"Zed"})");
  EXPECT_EQ(r.characters[2].dump(),
            R"({"done_added":["c"],"done_new":2,"done_old":2,"done_removed":["a"],"level_new":11,"level_old":10,"name":"bob"})");
  // Five world rows although the new snapshot names two, and a key missing on the old side counts
  // as zero.
  EXPECT_EQ(r.world.size(), 5u);
  EXPECT_EQ(r.world.at("loot"), (std::pair<std::uint64_t, std::uint64_t>{0, 4}));
  EXPECT_TRUE(compare_harvests({}, {}, std::nullopt).characters.empty());
}

TEST(Compare, MemberText) {
  const Json v = parse(R"({"i": -3, "f": 3.0, "s": "  x y \u3000", "b": true, "n": null})");
  EXPECT_EQ(json_member_text(v, "i"), "-3");
  EXPECT_EQ(json_member_text(v, "f"), "3.0");
  // Outer white space is trimmed, the ideographic space included; a bool, null, missing member or
  // non-object gives empty text.
  EXPECT_EQ(json_member_text(v, "s"), "x y");
  EXPECT_EQ(json_member_text(v, "b"), "");
  EXPECT_EQ(json_member_text(v, "missing"), "");
  EXPECT_EQ(json_member_text(parse("[1]"), "0"), "");
}

}  // namespace
