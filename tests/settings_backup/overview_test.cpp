/*
 * Tests settings_overview, which gathers into one result the zip backups of a local folder and an
 * optional OneDrive folder, the restore undo records under the data folder, the account, realm and
 * character tree of a WTF folder, and the game status from a probe passed in. The first test
 * plants each kind of entry, including ones that must be left out, and checks their order and
 * fields. The second checks that absent folders give empty results.
 */
#include <gtest/gtest.h>

#include "backup_zip.h"
#include "settings_backup/overview.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_backup;
using testing_support::write_file;

TEST(SettingsOverview, ListsBothFoldersNewestFirstAndUndoRecords) {
  testing_support::TempDir tmp;
  const fs::path local = tmp / "Documents" / "DuvuredErovo-settings";
  const fs::path onedrive = tmp / "OneDrive" / "DuvuredErovo-settings";
  const auto good =
      testing_support::build_zip(backup_zip::entries_of({backup_zip::account_file("A", "DuvuredErovo.lua", "x")}))
          .bytes;
  // One name appears in both folders and sorts Documents before OneDrive; the suffixed twin sorts
  // after it, and the upper-case .ZIP extension is still listed.
  write_file(local / "20261214-094512.zip", good);
  write_file(local / "20261214-094512-2.zip", good);
  write_file(local / "20261215-080000.ZIP", good);
  // A file that is not a zip is still listed, but with no file count, creation time or add-on
  // version, as the last entry shows.
  write_file(local / "20261213-000000.zip", "half written");
  // Neither the text file nor the folder carrying a zip name is listed.
  write_file(local / "notes.txt", "x");
  fs::create_directories(local / "20261216-000000.zip");
  write_file(onedrive / "20261214-094512.zip", good);
  write_file(tmp / "data" / "settings-restore-undo" / "20261214-100000" / "undo.json",
             R"({"created": "c1", "fromBackup": "f", "files": [], "undone": true})");
  write_file(tmp / "data" / "settings-restore-undo" / "20261214-110000" / "undo.json",
             R"({"created": "c2", "fromBackup": "f", "files": [{"dest": "d", "existed": false, "sha256After": "x"}],
                 "undone": false})");
  // A folder without undo.json gives no record, so two are expected, the later-named one first.
  fs::create_directories(tmp / "data" / "settings-restore-undo" / "20261214-120000");
  fs::create_directories(tmp / "WTF" / "Account" / "A" / "Realm" / "Char");

  std::optional<fs::path> probed_root;
  const auto overview = settings_overview(tmp / "WTF", local, onedrive, tmp / "data",
                                          [&](const std::optional<fs::path>& root) {
                                            probed_root = root;
                                            return paths::GameStatus{true, {"Wow.exe"}};
                                          });
  std::vector<std::string> listed;
  for (const auto& b : overview.backups) listed.push_back(b.name + " " + b.location);
  EXPECT_EQ(listed, (std::vector<std::string>{"20261215-080000.ZIP Documents", "20261214-094512.zip Documents",
                                              "20261214-094512.zip OneDrive", "20261214-094512-2.zip Documents",
                                              "20261213-000000.zip Documents"}));
  EXPECT_EQ(overview.backups[0].files, 1u);
  // The newest listing's creation time differs from its own file name, so the time is read from
  // inside the zip.
  EXPECT_EQ(overview.backups[0].created, "2026-12-14T09:45:12+01:00");
  EXPECT_EQ(overview.backups[0].addon_version, "3.2.1");
  EXPECT_EQ(overview.backups[0].path, (local / "20261215-080000.ZIP").string());
  EXPECT_EQ(overview.backups.back().files, 0u);
  EXPECT_FALSE(overview.backups.back().created);
  EXPECT_FALSE(overview.backups.back().addon_version);

  ASSERT_EQ(overview.undos.size(), 2u);
  EXPECT_EQ(overview.undos[0].id, "20261214-110000");
  EXPECT_EQ(overview.undos[0].files, 1u);
  EXPECT_FALSE(overview.undos[0].undone);
  EXPECT_EQ(overview.undos[1].created, "c1");

  EXPECT_EQ(overview.here, (WtfTree{{"A", {{"Realm", {"Char"}}}}}));
  EXPECT_EQ(overview.folder, local.string());
  EXPECT_EQ(overview.onedrive, onedrive.string());
  // The probe receives the folder that holds the WTF folder, here the temporary root.
  EXPECT_EQ(probed_root, tmp.path().parent_path());
  EXPECT_TRUE(overview.game.running);
}

TEST(SettingsOverview, NothingThereAndNoWtf) {
  testing_support::TempDir tmp;
  // Seeded with a non-empty path, so the check below holds only if the probe was really called,
  // and called with nullopt for the missing WTF folder.
  std::optional<fs::path> probed_root = fs::path("unset");
  const auto overview = settings_overview(std::nullopt, tmp / "none", std::nullopt, tmp / "data",
                                          [&](const std::optional<fs::path>& root) {
                                            probed_root = root;
                                            return paths::GameStatus{};
                                          });
  EXPECT_TRUE(overview.backups.empty());
  EXPECT_TRUE(overview.undos.empty());
  EXPECT_TRUE(overview.here.empty());
  EXPECT_FALSE(overview.onedrive);
  EXPECT_EQ(probed_root, std::nullopt);
}

}  // namespace
