/*
 * Exercises the WTF folder helpers against real temporary folders. scan_wtf_tree builds a sorted
 * tree of accounts, realms and characters, and sorted_files and sorted_subfolders list one kind of
 * entry while leaving out links. Name predicates decide which names are plain or belong to known
 * file kinds. The backup-folder functions and resolve_wtf derive paths from environment variables,
 * the home folder and settings, with EnvGuard scopes keeping each case's environment separate.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "settings_backup/wtf.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_backup;
using testing_support::TempDir;

// Reduces a listing to its names so it can be compared with a plain vector.
std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const auto& l : listing) out.push_back(l.name);
  return out;
}

TEST(WtfScan, TreeOfAccountsRealmsAndCharacters) {
  TempDir dir;
  const fs::path wtf = dir / "WTF";
  // A WTF folder that does not exist yet gives an empty tree rather than an error.
  EXPECT_TRUE(scan_wtf_tree(wtf).empty());
  const fs::path account = wtf / "Account";
  // Only SavedVariables (in another letter case): an account without realms.
  fs::create_directories(account / "ACCOUNT2" / "savedVARIABLES");
  fs::create_directories(account / "ACCOUNT10" / "SavedVariables");
  fs::create_directories(account / "ACCOUNT10" / "Ясеневый лес" / "Манриэль");
  fs::create_directories(account / "ACCOUNT10" / "Ясеневый лес" / "SavedVariables");
  fs::create_directories(account / "ACCOUNT10" / "Argent Dawn");
  fs::create_directories(account / "ACCOUNT10" / "Zul" / "b");
  fs::create_directories(account / "ACCOUNT10" / "Zul" / "A");
  fs::create_directories(account / "aaa");
  testing_support::write_file(account / "ACCOUNT10" / "bindings-cache.wtf", "x");
  // The link to an account folder is not followed into the tree, which still holds three accounts.
  fs::create_directory_symlink(account / "ACCOUNT10", account / "LINKED");

  const WtfTree tree = scan_wtf_tree(wtf);
  // The order ACCOUNT10, ACCOUNT2, aaa shows a byte-wise sort: 1 comes before 2, and uppercase
  // comes before lowercase.
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[0].first, "ACCOUNT10");
  // SavedVariables in any letter case and the loose file at account level are not realms, and the
  // Cyrillic realm sorts last by its bytes.
  ASSERT_EQ(tree[0].second.size(), 3u);
  EXPECT_EQ(tree[0].second[0], (Realm{"Argent Dawn", {}}));
  EXPECT_EQ(tree[0].second[1], (Realm{"Zul", {"A", "b"}}));
  // A character folder named SavedVariables counts.
  EXPECT_EQ(tree[0].second[2], (Realm{"Ясеневый лес", {"SavedVariables", "Манриэль"}}));
  EXPECT_EQ(tree[1], (Account{"ACCOUNT2", {}}));
  EXPECT_EQ(tree[2], (Account{"aaa", {}}));
}

TEST(WtfScan, ListingsLeaveOutLinksAndTheOtherKind) {
  TempDir dir;
  testing_support::write_file(dir / "b.txt", "b");
  testing_support::write_file(dir / "B.txt", "B");
  fs::create_directory(dir / "folder.zip");
  fs::create_symlink(dir / "b.txt", dir / "link.txt");
  fs::create_symlink(dir / "nowhere", dir / "dangling.txt");
  // Uppercase B sorts before lowercase b. Both links, working or dangling, are left out, and a
  // folder named like a zip counts only as a folder.
  EXPECT_EQ(names(sorted_files(dir.path())), (std::vector<std::string>{"B.txt", "b.txt"}));
  EXPECT_EQ(names(sorted_subfolders(dir.path())), (std::vector<std::string>{"folder.zip"}));
  // A missing path, or a path that is a file, gives an empty listing instead of failing.
  EXPECT_TRUE(sorted_files(dir / "missing").empty());
  EXPECT_TRUE(sorted_subfolders(dir / "b.txt").empty());
}

TEST(WtfScan, NameRules) {
  struct Case {
    const char* name;
    std::string text;
    bool plain;
  };
  // A name is plain unless it is empty, . or .., or holds a colon, either slash or a NUL. The NUL
  // case keeps its embedded byte by giving the length explicitly.
  const Case cases[] = {
      {"empty", "", false},
      {"dot", ".", false},
      {"dot_dot", "..", false},
      {"three_dots", "...", true},
      {"colon", "C:", false},
      {"slash", "a/b", false},
      {"backslash", "a\\b", false},
      {"nul", std::string("DuvuredErovo.lua\0.lua", 21), false},
      {"realm_with_spaces", "Argent Dawn", true},
      {"cyrillic", "Манриэль", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_plain_name(c.text), c.plain);
  }
  struct Sv {
    const char* name;
    bool guide;
  };
  // Matching ignores letter case over the whole name and allows an underscore part such as _Nav,
  // but no leading characters or trailing extension.
  const Sv saved[] = {{"DuvuredErovo.lua", true},     {"DUVUREDEROVO.LUA", true}, {"duvurederovo_Nav.lua", true},
                      {"DuvuredErovo.lua.bak", false}, {"xDuvuredErovo.lua", false}, {"Plater.lua", false}};
  for (const auto& s : saved) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(is_zozir_saved_variables(s.name), s.guide);
  }
  EXPECT_TRUE(is_account_ui_file("BINDINGS-cache.wtf"));
  // A trailing space breaks the match, and layout-local is a character file rather than an account
  // file.
  EXPECT_FALSE(is_account_ui_file("bindings-cache.wtf "));
  EXPECT_FALSE(is_account_ui_file("layout-local.txt"));
  EXPECT_TRUE(is_character_ui_file("Layout-Local.txt"));
  // Only A-Z fold: a Kelvin sign is not a k.
  EXPECT_FALSE(is_character_ui_file("chat-cache.t\u212Ax"));
}

TEST(WtfScan, BackupFolders) {
  TempDir dir;
  fs::create_directories(dir / "home" / "OneDrive");
  fs::create_directories(dir / "consumer");
  // HOME points into the temporary folder so the fallback and local paths are predictable.
  testing_support::EnvGuard home("HOME", (dir / "home").c_str());
  {
    testing_support::EnvGuard a("OneDrive", (dir / "missing").c_str());
    testing_support::EnvGuard b("OneDriveConsumer", (dir / "consumer").c_str());
    // An OneDrive variable naming a missing folder is passed over in favour of OneDriveConsumer.
    EXPECT_EQ(onedrive_backup_folder(), dir / "consumer" / "DuvuredErovo-settings");
  }
  {
    testing_support::EnvGuard a("OneDrive", "");
    testing_support::EnvGuard b("OneDriveConsumer", nullptr);
    // With both variables empty or unset, the OneDrive folder under home is used while it exists.
    EXPECT_EQ(onedrive_backup_folder(), dir / "home" / "OneDrive" / "DuvuredErovo-settings");
  }
  fs::remove(dir / "home" / "OneDrive");
  {
    testing_support::EnvGuard a("OneDrive", nullptr);
    testing_support::EnvGuard b("OneDriveConsumer", nullptr);
    // Once that folder is removed, there is no cloud backup folder at all.
    EXPECT_EQ(onedrive_backup_folder(), std::nullopt);
  }
  // The local folder is under home's Documents even though Documents was never created.
  EXPECT_EQ(local_backup_folder(), dir / "home" / "Documents" / "DuvuredErovo-settings");
}

TEST(WtfScan, ResolveWtf) {
  TempDir dir;
  const fs::path addons = dir / "World of Warcraft" / "_forever_" / "Interface" / "AddOns";
  fs::create_directories(addons);
  settings::Settings s;
  s.addons_path = addons.string();
  // WTF is a sibling of Interface, found two levels above AddOns.
  EXPECT_EQ(resolve_wtf(s), dir / "World of Warcraft" / "_forever_" / "WTF");
  s.addons_path = "AddOns";  // a single relative name has no grandparent
  const auto cwd = fs::current_path();
  // The current folder makes AddOns exist, yet the single relative name still fails; the old
  // folder is restored before the asserts so a failure cannot leave it changed.
  fs::current_path(addons.parent_path());
  auto relative = resolve_wtf(s);
  fs::current_path(cwd);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text, "cannot find the WTF folder");
}

}  // namespace
