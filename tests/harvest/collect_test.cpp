/*
 * Runs collect_harvest over a GameLayout with a pinned zone and clock, checking which
 * SavedVariables files it copies and under what names, the minute-stamped folder with its zip,
 * SHA256SUMS.txt, logs.json and state.json, how later runs in the same minute pick fresh folders
 * and their since time, and each refusal. The clock lambda reads the test's own now, so moving now
 * between calls moves the harvest time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "fsx/fsx.h"
#include "harvest/collect.h"
#include "harvest_tree.h"

namespace {

using namespace harvest;
using harvest_test::GameLayout;
using harvest_test::local;
using harvest_test::Zone;
using testing_support::read_file;

// Entry names in archive order, or none when libzip cannot open the file.
std::vector<std::string> zip_names(const fs::path& zip) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  zip_close(archive);
  return names;
}

std::string fsx_sha256_of(const fs::path& file) { return fsx::sha256_file(file).value_or(""); }

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Collect, SelectsNamesAndPacksAHarvest) {
  Zone zone("UTC0");
  GameLayout g;
  // Of these only the first four are expected below: the .old copy, the .txt file and the
  // unrelated add-on are passed over, while the upper-case .BAK copy is taken.
  for (const char* name : {"DuvuredErovo.lua", "DUVUREDEROVO.LUA.BAK", "!BugGrabber.lua", "BugSack.lua",
                           "DuvuredErovo.lua.old", "BugSackX.txt", "Other.lua"})
    g.put(g.account_sv() / name, "X = 1");
  // A lower-case savedvariables folder; the eight expected names are all taken by the other files,
  // so its copy is not among them.
  g.put(g.wtf / "Account" / "ACC" / "savedvariables" / "DuvuredErovo.lua", "X = 1");
  g.put(g.character_sv("Aaa", "Bob") / "DuvuredErovo.lua", "X = 1");
  // The same character on two realms: the first keeps the plain name and the second gets its realm
  // in front.
  g.put(g.character_sv("Bbb", "Bob") / "DuvuredErovo.lua", "X = 1");
  // Three accounts hold the same file name; the later copies get extra prefixes, and the one named
  // Account-2 holds ACC3's content.
  g.put(g.account_sv("ACC2") / "DuvuredErovo.lua", "X = 2");
  g.put(g.account_sv("ACC3") / "DuvuredErovo.lua", "X = 3");

  // The seconds and the 250 ms drop out of the stamp, which names the minute, so 14:05:09.25 gives
  // 20250301-1405; harvestedAt keeps the seconds but not the milliseconds.
  TimePoint now = local(2025, 3, 1, 14, 5, 9) + std::chrono::milliseconds(250);
  const timefmt::Clock clock = [&] { return now; };
  const auto first = collect_harvest(g.addons, g.harvest, std::nullopt, true, clock);
  ASSERT_TRUE(first.has_value()) << first.error().text;
  // Character files come first, then account files in byte order, where '!' sorts before letters
  // and 'DU' before 'Du'.
  const std::vector<std::string> expected = {
      "raw/Bob-DuvuredErovo.lua",         "raw/Bbb-Bob-DuvuredErovo.lua",      "raw/Account-!BugGrabber.lua",
      "raw/Account-BugSack.lua",          "raw/Account-DUVUREDEROVO.LUA.BAK",  "raw/Account-DuvuredErovo.lua",
      "raw/Account-Account-DuvuredErovo.lua", "raw/Account-2-Account-DuvuredErovo.lua"};
  EXPECT_EQ(first->files, expected);
  const fs::path stamp = g.harvest / "20250301-1405";
  EXPECT_EQ(first->dir, stamp.string());
  EXPECT_EQ(first->zip, (stamp / "harvest-20250301-1405.zip").string());
  EXPECT_EQ(read_file(stamp / "raw" / "Account-2-Account-DuvuredErovo.lua"), "X = 3");

  const std::string sums = read_file(stamp / "SHA256SUMS.txt");
  EXPECT_EQ(line_count(sums), expected.size());
  EXPECT_EQ(sums.substr(0, 64), fsx_sha256_of(stamp / "raw" / "Bob-DuvuredErovo.lua"));
  // Each sums line is 64 hex digits, two spaces, the path and a line feed: 2 + 24 + 1 gives these
  // 27 characters.
  EXPECT_EQ(sums.substr(64, 27), "  raw/Bob-DuvuredErovo.lua\n");
  EXPECT_EQ(first->logs.file_count, expected.size());
  // With no state.json and no since given, the window starts at the epoch.
  EXPECT_EQ(first->logs.since, "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(first->logs.harvested_at, "2025-03-01T14:05:09+00:00");
  EXPECT_EQ(first->logs.wow_root, g.install.string());
  EXPECT_TRUE(first->logs.after_install);

  std::vector<std::string> entries = expected;
  entries.push_back("SHA256SUMS.txt");
  entries.push_back("logs.json");
  EXPECT_EQ(zip_names(stamp / "harvest-20250301-1405.zip"), entries);
  EXPECT_EQ(read_file(g.harvest / "state.json"),
            "{\n  \"lastHarvestTime\": \"2025-03-01T14:05:09+00:00\",\n  \"lastStamp\": \"20250301-1405\",\n"
            "  \"lastZip\": \"" + first->zip + "\"\n}");
  EXPECT_TRUE(read_file(stamp / "logs.json").starts_with("{\n  \"stamp\": \"20250301-1405\",\n  \"harvestedAt\""));

  // Two more in the same minute claim their own folders; a file of the next name counts as taken.
  now += std::chrono::seconds(20);
  // Twenty seconds later is still minute 14:05, so the folder takes -2, and since now comes from
  // the lastHarvestTime the first run saved.
  const auto second = collect_harvest(g.addons, g.harvest, std::nullopt, false, clock);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->dir, (g.harvest / "20250301-1405-2").string());
  EXPECT_EQ(second->logs.since, "2025-03-01T14:05:09+00:00");
  g.put(g.harvest / "20250301-1405-3", "");
  // An explicit since overrides state.json, and the plain file named -3 pushes the folder on to
  // -4.
  const auto third = collect_harvest(g.addons, g.harvest, local(2025, 1, 1, 0, 0, 0), false, clock);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->dir, (g.harvest / "20250301-1405-4").string());
  EXPECT_EQ(third->logs.since, "2025-01-01T00:00:00+00:00");
}

TEST(Collect, Failures) {
  Zone zone("UTC0");
  const timefmt::Clock clock = [] { return local(2025, 3, 1, 14, 5, 0); };
  {
    GameLayout g;
    EXPECT_EQ(collect_harvest("AddOns", g.harvest, std::nullopt, false, clock).error().text,
              "cannot work out the game folder from AddOns");
    EXPECT_EQ(collect_harvest(g.addons, g.harvest, std::nullopt, false, clock).error().text,
              "WTF folder not found next to Interface: " + g.wtf.string());
  }
  {
    GameLayout g;
    g.put(g.account_sv() / "DuvuredErovo.lua", "X = 1");
    for (const fs::path& inside : {g.game, g.game / "Harvests", g.tmp / "wtf" / "h"}) {
      SCOPED_TRACE(inside.string());
      EXPECT_EQ(collect_harvest(g.addons, inside, std::nullopt, false, clock).error().text,
                "the harvest folder must be outside the game folder");
    }
    // A refused harvest folder is not created.
    EXPECT_FALSE(fs::exists(g.game / "Harvests"));
    EXPECT_FALSE(fs::exists(g.tmp / "wtf"));
  }
  {
    // The text lies outside the game folder, but a link on its way leads into WTF or AddOns.
    GameLayout g;
    g.put(g.account_sv() / "DuvuredErovo.lua", "X = 1");
    fs::create_directories(g.tmp / "home");
    fs::create_directory_symlink(g.wtf, g.tmp / "home" / "to-wtf");
    fs::create_directory_symlink(g.addons, g.tmp / "home" / "to-addons");
    for (const fs::path& linked : {g.tmp / "home" / "to-wtf", g.tmp / "home" / "to-addons" / "DuvuredErovo-harvest"}) {
      SCOPED_TRACE(linked.string());
      EXPECT_EQ(collect_harvest(g.addons, linked, std::nullopt, false, clock).error().text,
                "the harvest folder must be outside the game folder");
    }
    // Nothing is made through either link.
    EXPECT_FALSE(fs::exists(g.wtf / "20250301-1405"));
    EXPECT_FALSE(fs::exists(g.addons / "DuvuredErovo-harvest"));
  }
  {
    GameLayout g;
    g.put(g.account_sv() / "Other.lua", "X = 1");
    // A state.json whose time is a number counts as none.
    g.put(g.harvest / "state.json", R"({"lastHarvestTime": 5})");
    // The harvest fails for want of matching files, yet its stamped raw folder is already made;
    // the next run in the same minute still succeeds, and since stays at the epoch.
    EXPECT_EQ(collect_harvest(g.addons, g.harvest, std::nullopt, false, clock).error().text,
              "No DuvuredErovo/BugGrabber/BugSack SavedVariables found under " + g.wtf.string());
    EXPECT_TRUE(fs::is_directory(g.harvest / "20250301-1405" / "raw"));
    g.put(g.account_sv() / "BugSack.lua", "X = 1");
    const auto done = collect_harvest(g.addons, g.harvest, std::nullopt, false, clock);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->logs.since, "1970-01-01T00:00:00+00:00");
  }
}

}  // namespace
