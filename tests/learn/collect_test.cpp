#include "learn/collect.h"

#include <chrono>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace learn {
namespace {

namespace ts = testing_support;
using namespace std::chrono_literals;

struct Game {
  ts::TempDir tmp;
  fs::path addons = tmp / "World of Warcraft/_retail_/Interface/AddOns";
  fs::path account = tmp / "World of Warcraft/_retail_/WTF/Account";

  Game() { fs::create_directories(addons); }
  void database(const std::string& account_name, const char* fixture) {
    fs::create_directories(account / account_name / "SavedVariables");
    fs::copy_file(ts::fixture(std::string("learn/") + fixture),
                  account / account_name / "SavedVariables/DuvuredErovo.lua");
  }
  void folder(const std::string& relative) { fs::create_directories(account / relative); }
};

// 2026-12-14T23:30:00Z
const timefmt::TimePoint evening = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 23h + 30min;

TEST(Collect, ReadsEveryAccountInNameOrderWithItsOwnNames) {
  Game g;
  g.database("BETA", "beta.lua");
  g.database("ALPHA", "alpha.lua");
  g.folder("ALPHA/Argent Dawn/Bob");
  g.folder("ALPHA/Argent Dawn/SavedVariables");
  g.folder("ALPHA/Argent Dawn/ x ");
  g.folder("BETA/Stormrage/BOB");
  g.folder("BETA/Stormrage/Éowyn");
  g.folder("GAMMA/SavedVariables/DuvuredErovo.lua");  // a folder where the file belongs
  ts::write_file(g.account / "notes.txt", "not an account");
  fs::create_directory_symlink(g.account / "BETA", g.account / "LINKED");
  ts::write_file(g.addons / "DuvuredErovo/DuvuredErovo.toc", "## Interface: 110000\n## Version: 2.0.0\n");

  EXPECT_EQ(collect_own_names(g.account).character_names, (std::set<std::string>{"bob", "éowyn"}));
  EXPECT_EQ(collect_own_names(g.account).account_names,
            (std::set<std::string>{"alpha", "argent dawn", "beta", "gamma", "linked", "stormrage"}));

  const auto p = collect_learn(g.addons, "0123456789abcdef0123456789abcdef", evening);
  ASSERT_TRUE(p) << p.error().text;
  EXPECT_EQ(p->day, "2026-12-14");
  EXPECT_EQ(p->addon_version, "2.0.0");
  ASSERT_EQ(p->quests.size(), 2u);
  EXPECT_EQ(p->quests[0].title, "Welcome");
  EXPECT_EQ(p->quests[0].description, "Hello $N, the camp is east.");
  ASSERT_EQ(p->quests[0].objectives.size(), 1u);
  EXPECT_EQ(p->quests[0].objectives[0].text, "Kobolds slain");
  EXPECT_EQ(p->quests[1].title, "From the second account");
  EXPECT_EQ(p->quests[1].giver, std::nullopt);
  ASSERT_EQ(p->services.size(), 1u);
  ASSERT_EQ(p->loot.size(), 1u);
  ASSERT_EQ(p->items.size(), 1u);
}

TEST(Collect, MissingFoldersGiveAnEmptyPayload) {
  Game g;
  auto p = collect_learn(g.addons, "id", evening);
  ASSERT_TRUE(p);
  EXPECT_TRUE(is_empty(*p));
  EXPECT_EQ(p->addon_version, "");
  fs::create_directories(g.account.parent_path());
  p = collect_learn(g.addons, "id", evening);
  ASSERT_TRUE(p);
  EXPECT_TRUE(is_empty(*p));
}

TEST(Collect, ShortAddOnsPathHasNoWtf) {
  const auto p = collect_learn("AddOns", "id", evening);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text, "cannot find WTF");
}

}  // namespace
}  // namespace learn
