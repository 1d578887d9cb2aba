/*
 * Tests the restore planning path. plan_restore turns a read backup and an account and character
 * mapping into destination items and skipped entries. preview_restore adds, for each item, the
 * action it would take against the files now under WTF. open_backup reads a backup together with
 * the local WTF tree and a suggested mapping. The restore_fixture Restore object supplies a
 * temporary WTF folder, a zip built from the given files and a game probe. The shared files cover
 * the account, character and config kinds, two of them under different accounts with the same file
 * name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restore_fixture.h"
#include "settings_backup/config_ui.h"
#include "settings_backup/plan.h"

namespace {

using namespace settings_backup;
using restore_fixture::write_file;

const auto guide = backup_zip::account_file("ACC", "DuvuredErovo.lua", "ZozirDB = {}\n");
const auto second = backup_zip::account_file("OLD", "DuvuredErovo.lua", "ZozirDB = { old = 1 }\n");
const auto layout = backup_zip::character_ui_file("ACC", "Realm", "Hero", "layout-local.txt", "Version: 1\n");
const auto config = backup_zip::config_file("SET uiScale \"0.8\"\n");

// Destination texts in item order, the form the cases compare against.
std::vector<std::string> dests(const PlannedRestore& p) {
  std::vector<std::string> out;
  for (const auto& i : p.items) out.push_back(i.dest_text);
  return out;
}

TEST(PlanRestore, DestinationsSkipsAndBadDestinations) {
  restore_fixture::Restore r;
  r.backup({guide, layout, config});
  auto contents = read_settings_backup(r.zip);
  ASSERT_TRUE(contents) << contents.error().text;

  struct Case {
    const char* name;
    Mapping mapping;
    std::vector<std::string> dests;
    std::vector<std::string> skipped;
    std::string error;
  };
  // Unmapped entries are reported in skipped by their zip path, while Config.wtf needs no mapping
  // and is planned even for an empty one.
  const std::string guide_path = guide.entry.path, layout_path = layout.entry.path;
  // An account value may hold a slash and then adds path parts, but a character value must have
  // exactly three parts and no "..", or its entry is skipped. An account value that yields an
  // unusable path fails the whole plan, and the error names the destination.
  const Case cases[] = {
      {"empty mapping keeps only Config.wtf", {}, {"Config.wtf"}, {guide_path, layout_path}, ""},
      {"everything mapped",
       {{{"ACC", "Mine"}}, {{"ACC/Realm/Hero", "Mine/Other Realm/Me"}}},
       {"Account/Mine/SavedVariables/DuvuredErovo.lua", "Account/Mine/Other Realm/Me/layout-local.txt", "Config.wtf"},
       {},
       ""},
      {"an account value with a slash adds parts",
       {{{"ACC", "Mine/Sub"}}, {}},
       {"Account/Mine/Sub/SavedVariables/DuvuredErovo.lua", "Config.wtf"},
       {layout_path},
       ""},
      {"a character value of two parts is skipped", {{}, {{"ACC/Realm/Hero", "Mine/Me"}}}, {"Config.wtf"},
       {guide_path, layout_path}, ""},
      {"a character value of four parts is skipped", {{}, {{"ACC/Realm/Hero", "Mine/a/b/Me"}}}, {"Config.wtf"},
       {guide_path, layout_path}, ""},
      {"a character value with .. is skipped", {{}, {{"ACC/Realm/Hero", "Mine/../Me"}}}, {"Config.wtf"},
       {guide_path, layout_path}, ""},
      {"an account value of ..", {{{"ACC", ".."}}, {}}, {}, {},
       "bad destination: Account/../SavedVariables/DuvuredErovo.lua"},
      {"an empty account value", {{{"ACC", ""}}, {}}, {}, {}, "bad destination: Account//SavedVariables/DuvuredErovo.lua"},
      {"an account value ending in ..", {{{"ACC", "A/.."}}, {}}, {}, {},
       "bad destination: Account/A/../SavedVariables/DuvuredErovo.lua"},
      {"an account value with a backslash", {{{"ACC", "A\\B"}}, {}}, {}, {},
       "bad destination: Account/A\\B/SavedVariables/DuvuredErovo.lua"},
      {"a key of no backup account has no effect", {{{"NOPE", ".."}}, {}}, {"Config.wtf"}, {guide_path, layout_path},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Besides the destinations, each item's bytes must equal the backup's bytes for its source,
    // and its dest must be the path below_wtf resolves from its dest_text.
    auto plan = plan_restore(r.wtf, *contents, c.mapping);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(plan) << plan.error().text;
    EXPECT_EQ(dests(*plan), c.dests);
    EXPECT_EQ(plan->skipped, c.skipped);
    for (const auto& item : plan->items) {
      EXPECT_EQ(item.bytes, contents->files.at(item.source));
      EXPECT_EQ(item.dest, *below_wtf(r.wtf, item.dest_text));
    }
  }
}

TEST(PreviewRestore, ActionsAgainstTheFilesAsTheyAre) {
  restore_fixture::Restore r;
  r.backup({guide, second, layout, config});
  // OLD and ACC both go to Mine: the first matches the file on disk, the second replaces it.
  write_file(r.wtf / "Account/Mine/SavedVariables/DuvuredErovo.lua", guide.content);
  // A folder where the layout file belongs counts as absent.
  fs::create_directories(r.wtf / "Account/Mine/R/Me/layout-local.txt");
  write_file(r.wtf / "Config.wtf", restore_fixture::config_here);
  const Mapping mapping{{{"ACC", "Mine"}, {"OLD", "Mine"}}, {{"ACC/Realm/Hero", "Mine/R/Me"}}};
  // The fixture's probe is set up so that this preview sees the game running, as checked below.
  r.running_from_call = 1;

  // Items follow the plan order: the ACC file sorts before the OLD one, then the layout, then
  // Config.wtf.
  auto plan = preview_restore(r.wtf, r.place().probe, r.zip, mapping);
  ASSERT_TRUE(plan) << plan.error().text;
  ASSERT_EQ(plan->items.size(), 4u);
  struct Row {
    std::string dest, action;
    bool exists;
  };
  const Row rows[] = {
      {"Account/Mine/SavedVariables/DuvuredErovo.lua", "unchanged", true},
      {"Account/Mine/SavedVariables/DuvuredErovo.lua", "replace", true},
      {"Account/Mine/R/Me/layout-local.txt", "create", false},
      {"Config.wtf", "merge", true},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].dest);
    EXPECT_EQ(plan->items[i].dest, rows[i].dest);
    EXPECT_EQ(plan->items[i].action, rows[i].action);
    EXPECT_EQ(plan->items[i].dest_exists, rows[i].exists);
  }
  // For a replace, the size is the backup file's own length; for the Config.wtf merge, it is the
  // length of the merged text restore_content produces.
  EXPECT_EQ(plan->items[1].size, second.content.size());
  EXPECT_EQ(plan->items[3].size, restore_content(r.wtf / "Config.wtf", "config-ui", config.content).size());
  EXPECT_TRUE(plan->game.running);
  EXPECT_EQ(plan->backup_created, "2026-12-14T09:45:12+01:00");
  EXPECT_EQ(plan->addon_version, "3.2.1");

  // Once merged, Config.wtf is unchanged; without it, it is created.
  write_file(r.wtf / "Config.wtf", restore_content(r.wtf / "Config.wtf", "config-ui", config.content));
  // With an empty mapping only Config.wtf is planned, and the other three backup files are
  // skipped.
  plan = preview_restore(r.wtf, r.place().probe, r.zip, {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->items.at(0).action, "unchanged");
  EXPECT_EQ(plan->skipped.size(), 3u);
  fs::remove(r.wtf / "Config.wtf");
  plan = preview_restore(r.wtf, r.place().probe, r.zip, {});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->items.at(0).action, "create");
  EXPECT_FALSE(plan->items.at(0).dest_exists);
}

// A Config.wtf entry whose kind claims another scope is merged all the same, and shown so.
TEST(PreviewRestore, ConfigWtfOfAnotherKindIsShownAsMerged) {
  restore_fixture::Restore r;
  auto odd = config;
  odd.entry.kind = "addon-account";
  r.backup({odd});
  write_file(r.wtf / "Config.wtf", restore_fixture::config_here);
  auto plan = preview_restore(r.wtf, r.place().probe, r.zip, {});
  ASSERT_TRUE(plan) << plan.error().text;
  ASSERT_EQ(plan->items.size(), 1u);
  // The item keeps the kind the manifest gives, and the merge size is computed with that kind.
  EXPECT_EQ(plan->items[0].kind, "addon-account");
  EXPECT_EQ(plan->items[0].action, "merge");
  EXPECT_EQ(plan->items[0].size, restore_content(r.wtf / "Config.wtf", "addon-account", config.content).size());
}

// A destination that is a link, or lies in a linked folder below WTF, is shown as "link"; links
// above WTF (the game folder reached through one) do not count.
TEST(PreviewRestore, DestinationsBehindLinks) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& wtf, const fs::path& outside);
    Mapping mapping;
    std::vector<std::string> actions;  // guide, layout, Config.wtf
  };
  // Each make function plants links into a fresh WTF folder. The expected actions list one per
  // planned item, so a case without a character mapping has two.
  const Case cases[] = {
      {"an account folder linked outside WTF",
       [](const fs::path& wtf, const fs::path& outside) { fs::create_symlink(outside, wtf / "Account/EVIL"); },
       {{{"ACC", "EVIL"}}, {{"ACC/Realm/Hero", "EVIL/Realm/Hero"}}}, {"link", "link", "create"}},
      {"the mapped account itself a link",
       [](const fs::path& wtf, const fs::path& outside) { fs::create_symlink(outside, wtf / "Account/ACC"); },
       {{{"ACC", "ACC"}}, {}}, {"link", "create"}},
      {"a character folder a link",
       [](const fs::path& wtf, const fs::path& outside) {
         fs::create_directories(wtf / "Account/ACC/Realm");
         fs::create_symlink(outside, wtf / "Account/ACC/Realm/Hero");
       },
       {{{"ACC", "ACC"}}, {{"ACC/Realm/Hero", "ACC/Realm/Hero"}}}, {"create", "link", "create"}},
      {"target files that are links, one dangling",
       [](const fs::path& wtf, const fs::path& outside) {
         write_file(outside / "file.lua", "ZozirDB = {}\n");
         fs::create_directories(wtf / "Account/ACC/SavedVariables");
         fs::create_symlink(outside / "file.lua", wtf / "Account/ACC/SavedVariables/DuvuredErovo.lua");
         fs::create_symlink(outside / "gone.wtf", wtf / "Config.wtf");
       },
       {{{"ACC", "ACC"}}, {}}, {"link", "link"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restore_fixture::Restore r;
    r.backup({guide, layout, config});
    const fs::path outside = r.tmp / "outside";
    fs::create_directories(outside);
    c.make(r.wtf, outside);
    // A snapshot of the whole temporary tree, taken before and after, shows that previewing writes
    // nothing, even through a link or toward a dangling target.
    const auto before = restore_fixture::snapshot(r.tmp.path());
    auto plan = preview_restore(r.wtf, r.place().probe, r.zip, c.mapping);
    ASSERT_TRUE(plan) << plan.error().text;
    std::vector<std::string> actions;
    for (const auto& item : plan->items) actions.push_back(item.action);
    EXPECT_EQ(actions, c.actions);
    EXPECT_EQ(restore_fixture::snapshot(r.tmp.path()), before);
  }

  restore_fixture::Restore r;
  r.backup({guide});
  // Here the game folder itself is reached through a link and WTF is addressed through it, yet the
  // guide's destination is still a plain create.
  fs::create_symlink(r.wtf.parent_path(), r.tmp / "linked game");
  auto plan = preview_restore(r.tmp / "linked game" / "WTF", r.place().probe, r.zip, {{{"ACC", "ACC"}}, {}});
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_EQ(plan->items.at(0).action, "create");
}

TEST(OpenBackup, BackupErrorsComeBeforeTheWtfFolders) {
  restore_fixture::Restore r;
  r.backup({guide, layout});
  fs::create_directories(r.wtf / "Account/ACC/Realm/Hero");
  // A failed WTF lookup is passed in as an error value; open_backup reports it only once the zip
  // itself reads.
  const std::expected<fs::path, Error> no_wtf = std::unexpected(Error{"cannot find the WTF folder"});

  write_file(r.tmp / "bad.zip", "not a zip");
  // With both the zip and the WTF lookup bad, the zip's error is the one returned.
  auto missing = open_backup(r.tmp / "bad.zip", no_wtf);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("not a readable zip")) << missing.error().text;
  auto unresolved = open_backup(r.zip, no_wtf);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().text, "cannot find the WTF folder");

  auto opened = open_backup(r.zip, r.wtf);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->manifest.files.size(), 2u);
  EXPECT_EQ(opened->here, (WtfTree{{"ACC", {{"Realm", {"Hero"}}}}}));
  // The local tree holds the same account, realm and character as the backup, and the suggestion
  // maps each to itself.
  EXPECT_EQ(opened->suggested.accounts, (std::map<std::string, std::string>{{"ACC", "ACC"}}));
  EXPECT_EQ(opened->suggested.characters, (std::map<std::string, std::string>{{"ACC/Realm/Hero", "ACC/Realm/Hero"}}));
}

}  // namespace
