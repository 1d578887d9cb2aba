/*
 * Calls harvest_and_compare directly on a GameLayout with a fixed clock, then checks that
 * harvest_result_json carries exactly what was written to the stamped harvest folder. The logs
 * part must equal logs.json and the summary must equal summary.md. The dumped text is searched
 * piece by piece so that key order and every count are pinned, not only the values.
 */
#include <string>

#include <gtest/gtest.h>

#include "commands/harvest_results.h"
#include "harvest/harvest_tree.h"

namespace {

using harvest_test::GameLayout;
using harvest_test::local;
using harvest_test::Zone;

TEST(HarvestResults, ResultHoldsWhatTheFilesHold) {
  // The zone is fixed so that the clock's local time, and with it the folder stamp, is the same on
  // every machine.
  Zone zone("UTC0");
  GameLayout g;
  g.put(g.account_sv() / "DuvuredErovo.lua", "DuvuredErovoLearnDB = { quests = { [5] = { level = 3 } } }");
  // This one line is expected to give lua 1, error 1 and logMatchCount 1 in the counts checked
  // below.
  g.put(g.game / "Logs" / "Lua.log", "undated lua error\n");
  // A single file under Errors is what crash_dumps 1 counts.
  g.put(g.game / "Errors" / "crash-1.txt", "x");
  g.put(g.game / "Logs" / "Taint.log", "t\n");
  const auto outcome =
      harvest::harvest_and_compare(g.addons, g.harvest, false, [] { return local(2025, 3, 1, 14, 5, 0); });
  ASSERT_TRUE(outcome.has_value()) << outcome.error().text;
  const Json result = commands::harvest_result_json(*outcome);

  const std::filesystem::path stamp = g.harvest / "20250301-1405";
  EXPECT_EQ(result["harvest"]["logs"], Json::parse(testing_support::read_file(stamp / "logs.json")));
  EXPECT_EQ(result["summary"], testing_support::read_file(stamp / "summary.md"));
  const std::string text = result.dump();
  EXPECT_TRUE(text.starts_with(R"({"compare":{"baseline_count":null,"baseline_increased":false,"characters":[],)"
                               R"("crash_dumps":1,"has_new_errors":true,)"));
  // The stored quest has only a level and no title, so its expected name is built from its id,
  // "Quest 5".
  EXPECT_NE(text.find(R"("quests_added":[["5","Quest 5"]],"quests_changed":[],"quests_new":1,)"), std::string::npos);
  EXPECT_NE(text.find(R"("harvest":{"dir":")" + stamp.string() + R"(","files":["raw/Account-DuvuredErovo.lua"],)"
                      R"("logs":{"afterInstall":false,"crashDumps":[{"mtime":)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("logCounts":{"World transfer aborted":0,"error":1,"lua":1,"taint":0},"logMatchCount":1,)"),
            std::string::npos);
  // Taint.log holds "t" plus a newline, which gives size 2, one tail line and the tail ["t"].
  EXPECT_NE(text.find(R"("sinceOk":true,"size":2,"tail":["t"],"tailLines":1}],"wowRoot":")"), std::string::npos);
}

}  // namespace
