/*
 * Drives the run_harvest command end to end inside a pretend Machine. The test writes a
 * SavedVariables file under the game folder above a user-named AddOns folder and records that
 * folder in the settings. It then calls the command twice and checks the JSON answer and the
 * harvest folder it reports, and also checks the refusals for a missing argument and for a missing
 * AddOns folder.
 */
#include <string>

#include <gtest/gtest.h>

#include "call.h"
#include "machine.h"
#include "util/json_write.h"

namespace {

using commands_test::call;
namespace fs = std::filesystem;

TEST(HarvestCommand, HarvestsComparesAndAnswersInByteOrder) {
  commands_test::Machine m;
  const fs::path addons = m.own_addons();
  // own_addons is root/games/wow/_forever_/Interface/AddOns, so two parent_path calls reach the
  // _forever_ folder, which holds WTF.
  const fs::path game = addons.parent_path().parent_path();
  fs::create_directories(addons);
  testing_support::write_file(game / "WTF" / "Account" / "ACC" / "SavedVariables" / "DuvuredErovo.lua",
                              "DuvuredErovoLearnDB = { quests = { [5] = 'Five' } }");
  // The folder is named in the settings because own_addons is not one of the fixed install
  // locations the command searches.
  testing_support::write_file(m.settings_file(), R"({"addonsPath":")" + addons.string() + R"("})");

  const auto first = call("run_harvest", R"({"afterInstall":true})");
  ASSERT_TRUE(first.resolved) << first.text;
  const Json result = Json::parse(first.text);
  // The raw text is checked, not just the parsed value, so that compare comes first and
  // baseline_count leads it, null on a first run.
  EXPECT_TRUE(first.text.starts_with(R"({"compare":{"baseline_count":null,)"));
  EXPECT_EQ(result["compare"]["quests_added"], Json::parse(R"([["5","Five"]])"));
  EXPECT_EQ(result["harvest"]["files"], Json::parse(R"(["raw/Account-DuvuredErovo.lua"])"));
  EXPECT_EQ(result["harvest"]["logs"]["afterInstall"], true);
  const std::string dir = result["harvest"]["dir"];
  EXPECT_EQ(testing_support::read_file(fs::path(dir) / "summary.md"), result["summary"].get<std::string>());
  // Machine points HOME at root/home, so harvests are expected under its Documents folder.
  EXPECT_TRUE(fs::path(dir).string().starts_with((m.root / "home" / "Documents" / "DuvuredErovo-harvest").string()));

  const auto second = call("run_harvest", R"({"afterInstall":false})");
  ASSERT_TRUE(second.resolved) << second.text;
  // This harvest compares against the first one, so quest 5 is no longer added.
  EXPECT_TRUE(Json::parse(second.text)["compare"]["quests_added"].empty());

  // An argument object without afterInstall is refused.
  EXPECT_FALSE(call("run_harvest", "{}").resolved);
}

TEST(HarvestCommand, NoAddOnsFolder) {
  commands_test::Machine m;
  // There is no settings file and nothing at the fixed locations, so no AddOns folder can be
  // found.
  const auto out = call("run_harvest", R"({"afterInstall":false})");
  EXPECT_FALSE(out.resolved);
  EXPECT_EQ(out.text, "AddOns folder not found. Choose it on the Install tab.");
}

}  // namespace
