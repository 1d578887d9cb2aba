/*
 * Checks load_harvest_snapshot and load_older_snapshot against folders of saved-variables files
 * that each test writes. The cases are an absent folder, a mix of well-formed, backup, broken,
 * oversized and odd-named files, and files whose names sort in a set order. The tests show how
 * quests, world counts, the error log, per-character records and bug entries are drawn from each
 * file's tables, and which files are passed over. They also show that an older snapshot keeps only
 * digests for quests the newer one also has.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "harvest/snapshot.h"
#include "sv/sv.h"
#include "support/temp_dir.h"

namespace {

using harvest::load_harvest_snapshot;
using testing_support::write_file;

TEST(Snapshot, MissingFolderIsEmpty) {
  testing_support::TempDir tmp;
  // The raw folder is never created, so the loader sees no folder at all and must hand back every
  // collection empty rather than fail.
  const auto snap = load_harvest_snapshot(tmp / "raw");
  EXPECT_TRUE(snap.quests.empty() && snap.world.empty() && snap.error_log.empty() && snap.characters.empty() &&
              snap.bugs.empty());
}

TEST(Snapshot, ReadsQuestsWorldCharactersErrorsAndBugs) {
  testing_support::TempDir tmp;
  const auto raw = tmp / "raw";
  // The game's layout: tabs, ["key"] = value, -- [n] comments.
  write_file(raw / "Account-DuvuredErovo.lua",
             "\nDuvuredErovoLearnDB = {\n"
             "\t[\"quests\"] = {\n"
             "\t\t[123] = \"Some title\",\n"
             "\t\t[7] = {\n\t\t\t[\"id\"] = 7,\n\t\t\t[\"title\"] = \"Seven\",\n\t\t\t[\"level\"] = 10,\n"
             "\t\t\t[\"other\"] = 1,\n\t\t\t[\"objectives\"] = {\n\t\t\t\t\"kill\", -- [1]\n\t\t\t},\n"
             "\t\t\t[\"rewards\"] = {},\n\t\t},\n"
             "\t},\n"
             "\t[\"world\"] = {\n\t\t[\"names\"] = { a = 1, b = 2 },\n\t\t[\"loot\"] = 5,\n\t},\n"
             "}\n"
             "DuvuredErovoDB = {\n\t[\"errorLog\"] = {\n\t\t[\"entries\"] = {\n"
             "\t\t\t{ message = \"boom\", version = \"1.0.118\", count = 2 }, -- [1]\n"
             "\t\t\t\"not a table\", -- [2]\n"
             "\t\t},\n\t},\n}\n"
             "DuvuredErovoCharDB = { level = 60 }\n"
             "BugGrabberDB = { errors = 'none', Errors = { { Message = 'M', counter = ' 5 ' }, 'plain' } }\n");
  // This .bak copy holds quest 1, yet only two quests are read below, so the copy is not read.
  write_file(raw / "Account-DuvuredErovo.lua.bak", "DuvuredErovoLearnDB = { quests = { [1] = 'from bak' } }");
  write_file(raw / "Bob-DuvuredErovo.lua",
             "DuvuredErovoCharDB = {\n\t[\"level\"] = 10,\n"
             "\t[\"zozirDone\"] = {a = true, b = false, [3] = 1, ['3'] = true, c = 0},\n"
             "\t[\"focusQuest\"] = 12,\n}\n"
             "DuvuredErovoDB = { errorLog = { entries = { { message = 'ignored' } } } }\n"
             "BugGrabberDB = { errors = { { message = true, error = 'E', stack = 'S', counter = 'x', count = 4 } } }\n");
  write_file(raw / "Realm-Mirela-DuvuredErovo.lua", "DuvuredErovoCharDB = {}");
  // An unclosed table cannot parse, and it adds no character, which keeps the character count at
  // three.
  write_file(raw / "Broken.lua", "DuvuredErovoCharDB = {");
  // Unlike the .lua.bak copy, this file is read; its name lacks the usual ending, so the whole
  // name, suffix included, becomes its character key.
  write_file(raw / "Z.BAK", "DuvuredErovoCharDB = {}");

  const auto snap = load_harvest_snapshot(raw);
  ASSERT_EQ(snap.quests.size(), 2u);
  // A quest stored as a bare string becomes facts holding only a title.
  EXPECT_EQ(snap.quests.get("123"), harvest::quest_facts(Json::parse(R"({"title":"Some title"})")));
  // The expected facts leave out the key other and write numbers as doubles, and equality with
  // what was read shows the extra key carries no weight.
  EXPECT_EQ(snap.quests.get("7"), harvest::quest_facts(Json::parse(
                                     R"({"id":7.0,"level":10.0,"objectives":["kill"],"rewards":{},"title":"Seven"})")));
  EXPECT_EQ(snap.quests.get("7")->title, "Seven");
  // World entries become counts: names, a table of two fields, counts 2, and loot, a plain number,
  // counts 0; keys the file lacks still appear as 0.
  EXPECT_EQ(Json(snap.world).dump(), R"({"corpses":0,"loot":0,"names":2,"sells":0,"services":0})");
  ASSERT_EQ(snap.error_log.size(), 1u);
  // The string entry is dropped, and Bob's file's log entry does not appear, so only the Account
  // file's error log is used.
  EXPECT_EQ(snap.error_log[0].dump(), R"({"count":2.0,"message":"boom","version":"1.0.118"})");

  ASSERT_EQ(snap.characters.size(), 3u);
  // Keys whose value is not false are kept: a, [3], ['3'] and c, where 0 counts as set as in Lua.
  // The numeric and string 3 merge into one key, leaving three keys, listed sorted. level stays an
  // integer while focusQuest is written as a double.
  EXPECT_EQ(snap.characters.at("Bob").dump(),
            R"({"focusQuest":12.0,"lastSection":null,"level":10,"zozirDone":3,"zozirDoneKeys":["3","a","c"]})");
  // An empty table still yields every field, with nulls and zero counts.
  EXPECT_EQ(snap.characters.at("Realm-Mirela").dump(),
            R"({"focusQuest":null,"lastSection":null,"level":null,"zozirDone":0,"zozirDoneKeys":[]})");
  EXPECT_TRUE(snap.characters.contains("Z.BAK"));

  ASSERT_EQ(snap.bugs.size(), 3u);
  // Because errors holds a string rather than a table, the Errors key is read; counter ' 5 ' is
  // trimmed to the number 5, and Message supplies the message.
  EXPECT_EQ(snap.bugs[0].dump(),
            R"({"count":5,"key":"1","message":"M","source":"Account-DuvuredErovo.lua","stack":null})");
  // A bare string entry gives just key, message and source, without count or stack.
  EXPECT_EQ(snap.bugs[1].dump(), R"({"key":"2","message":"plain","source":"Account-DuvuredErovo.lua"})");
  // message = true is not text, so error supplies it; counter 'x' does not parse and the count
  // field 4 is not used, which gives 1. Bugs follow the order of their source files' names.
  EXPECT_EQ(snap.bugs[2].dump(),
            R"({"count":1,"key":"1","message":"E","source":"Bob-DuvuredErovo.lua","stack":"S"})");
}

TEST(Snapshot, LastFileByNameWins) {
  testing_support::TempDir tmp;
  const auto raw = tmp / "raw";
  write_file(raw / "Account-A.lua", "DuvuredErovoLearnDB = { quests = { [1] = 'A' }, world = { loot = { 1, 2 } } }");
  write_file(raw / "Account-B.lua", "DuvuredErovoLearnDB = { quests = { [1] = 'B' }, world = {} }");
  // Account-B sorts after Account-A, so its quests and world replace A's wholly: quest 1 takes B's
  // title, and loot falls back to 0 though A counted it.
  const auto snap = load_harvest_snapshot(raw);
  EXPECT_EQ(snap.quests.get("1"), harvest::quest_facts(Json::parse(R"({"title":"B"})")));
  EXPECT_EQ(snap.world.at("loot"), 0u);
}

// A file past the size cap is passed over like one that cannot be read. Its bytes up to the cap
// are a hole in the file, so it costs no disk; read whole, it would parse.
TEST(Snapshot, FilePastTheCapIsSkipped) {
  testing_support::TempDir tmp;
  const auto raw = tmp / "raw";
  write_file(raw / "Account-A.lua", "DuvuredErovoLearnDB = { quests = { [1] = 'A' } }");
  const std::string head = "DuvuredErovoLearnDB = { quests = { [2] = 'B' } } --[[";
  const std::string tail = "]]";
  {
    std::ofstream big(raw / "Account-B.lua", std::ios::binary);
    big << head;
    // The tail is placed to end one byte past the cap: with a cap of N bytes it covers offsets N-1
    // and N, making the size N+1, as the assert checks.
    big.seekp(static_cast<std::streamoff>(sv::max_saved_variables_bytes + 1 - tail.size()));
    big << tail;
  }
  ASSERT_EQ(std::filesystem::file_size(raw / "Account-B.lua"), sv::max_saved_variables_bytes + 1);
  const auto snap = load_harvest_snapshot(raw);
  EXPECT_EQ(snap.quests.size(), 1u);
  // Only Account-A's quest 1 is left, and quest 2 from the oversized file is absent.
  EXPECT_TRUE(snap.quests.find("1"));
}

TEST(Snapshot, OlderSnapshotKeepsTitlesOnlyOfQuestsTheNewerLacks) {
  testing_support::TempDir tmp;
  write_file(tmp / "new" / "Account-A.lua", "DuvuredErovoLearnDB = { quests = { [1] = 'One' } }");
  write_file(tmp / "old" / "Account-A.lua", "DuvuredErovoLearnDB = { quests = { [1] = 'Uno', [2] = 'Two' } }");
  const auto newer = load_harvest_snapshot(tmp / "new");
  const auto older = harvest::load_older_snapshot(tmp / "old", newer);
  ASSERT_EQ(older.quests.size(), 2u);
  // Quest 1 is in the newer snapshot, so the older one keeps the digest of 'Uno' but an empty
  // title.
  EXPECT_EQ(older.quests.get("1")->digest, harvest::quest_facts(Json::parse(R"({"title":"Uno"})")).digest);
  EXPECT_EQ(older.quests.get("1")->title, "");
  // Quest 2 is missing from the newer snapshot, so it keeps its full facts, title included.
  EXPECT_EQ(older.quests.get("2"), harvest::quest_facts(Json::parse(R"({"title":"Two"})")));
}

}  // namespace
