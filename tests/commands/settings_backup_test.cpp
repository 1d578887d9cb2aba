/*
 * Tests the settings backup and info commands in a temporary home whose data, home, Wine and
 * OneDrive variables are set for the test. A backup needs a named AddOns folder; once made it
 * lands in Documents/DuvuredErovo-settings, with a copy in the OneDrive folder under home when
 * asked, and info then lists both copies and the accounts, realms and characters in WTF. Called
 * through the command table, the backup needs both its flags and answers in field order.
 */
#include <gtest/gtest.h>

#include "call.h"
#include "commands/settings_backup.h"
#include "commands/settings_backup_results.h"
#include "paths/paths.h"
#include "support/temp_dir.h"
#include "util/json_write.h"

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;

struct Home {
  testing_support::TempDir tmp;
  // The guards read tmp's path, so tmp must stay declared first to be built before them.
  testing_support::EnvGuard data_home{"XDG_DATA_HOME", tmp.path().c_str()};
  testing_support::EnvGuard home{"HOME", tmp.path().c_str()};
  testing_support::EnvGuard prefix{"WINEPREFIX", (tmp / "no-wine").c_str()};
  testing_support::EnvGuard onedrive{"OneDrive", nullptr};
  testing_support::EnvGuard consumer{"OneDriveConsumer", nullptr};
  fs::path game = tmp / "World of Warcraft" / "_retail_";
  fs::path addons = game / "Interface" / "AddOns";
};

TEST(SettingsBackupCommands, BackUpThenListBothCopies) {
  Home h;
  // With no settings the backup is refused, and info still answers with no characters and no
  // OneDrive folder.
  auto missing = commands::settings_backup_body(false, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "AddOns folder not found. Choose it on the Install tab.");
  const Json nothing = commands::settings_info_body();
  EXPECT_EQ(nothing["here"], Json::array());
  EXPECT_EQ(nothing["onedrive"], nullptr);

  fs::create_directories(h.addons);
  // Creating OneDrive under home is what makes info report a OneDrive folder below.
  fs::create_directories(h.tmp / "OneDrive");
  write_file(h.game / "WTF" / "Account" / "ACC" / "SavedVariables" / "DuvuredErovo.lua", "x = 1\n");
  fs::create_directories(h.game / "WTF" / "Account" / "ACC" / "Realm" / "Char");
  write_file(paths::data_dir() / "settings.json", OrderedJson{{"addonsPath", h.addons.string()}}.dump());

  // With the second flag true the result carries a OneDrive copy.
  auto made = commands::settings_backup_body(false, true);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(made->zip.parent_path(), h.tmp / "Documents" / "DuvuredErovo-settings");
  ASSERT_TRUE(made->onedrive_zip);
  const std::string result = jsonw::compact(commands::backup_result_json(*made));
  EXPECT_TRUE(result.starts_with(R"({"zip":")")) << result;
  EXPECT_NE(result.find(R"(,"note":null})"), std::string::npos) << result;

  const Json info = commands::settings_info_body();
  // Documents is listed before OneDrive; the OneDrive copy counts the one SavedVariables file.
  ASSERT_EQ(info["backups"].size(), 2u);
  EXPECT_EQ(info["backups"][0]["location"], "Documents");
  EXPECT_EQ(info["backups"][1]["location"], "OneDrive");
  EXPECT_EQ(info["backups"][1]["files"], 1);
  EXPECT_EQ(info["here"], Json::parse(R"([["ACC", [["Realm", ["Char"]]]]])"));
  EXPECT_EQ(info["folder"], (h.tmp / "Documents" / "DuvuredErovo-settings").string());
  EXPECT_EQ(info["onedrive"], (h.tmp / "OneDrive" / "DuvuredErovo-settings").string());
  EXPECT_EQ(info["undos"], Json::array());
}

TEST(SettingsBackupCommands, ThroughTheCommandTable) {
  Home h;
  fs::create_directories(h.addons);
  write_file(h.game / "WTF" / "Account" / "ACC" / "SavedVariables" / "DuvuredErovo.lua", "x = 1\n");
  write_file(h.game / "WTF" / "Config.wtf", "SET uiScale \"0.8\"\nSET portal \"EU\"\n");
  write_file(paths::data_dir() / "settings.json", OrderedJson{{"addonsPath", h.addons.string()}}.dump());

  // Leaving out copyOnedrive is refused.
  const auto refused = commands_test::call("settings_backup", R"({"includeUi":true})");
  EXPECT_FALSE(refused.resolved);
  const auto made = commands_test::call("settings_backup", R"({"includeUi":true,"copyOnedrive":false})");
  ASSERT_TRUE(made.resolved) << made.text;
  const auto result = OrderedJson::parse(made.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zip", "onedriveZip", "manifest", "note"}));
  // Config.wtf's portal setting is named as excluded from the backup.
  EXPECT_EQ(result["manifest"]["excludedConfigKeys"], OrderedJson::array({"portal"}));
  EXPECT_EQ(result["manifest"]["files"].size(), 2u);

  const auto info = commands_test::call("settings_info", "{}");
  ASSERT_TRUE(info.resolved) << info.text;
  EXPECT_TRUE(info.text.starts_with(R"({"backups":[{"addonVersion":null,"created":")")) << info.text;
  EXPECT_NE(info.text.find(R"("files":2,"location":"Documents")"), std::string::npos) << info.text;
}

}  // namespace
