/*
 * Pins the JSON of two settings-backup answers: a backup result keeps the field order of its
 * records, while the settings overview sorts object keys at every depth.
 */
#include <gtest/gtest.h>

#include "commands/settings_backup_results.h"

namespace {

using namespace settings_backup;

TEST(SettingsBackupResults, BackupResultKeepsRecordOrder) {
  BackupResult r;
  r.zip = "/home/u/Documents/DuvuredErovo-settings/20261214-094512.zip";
  r.manifest.created = "2026-12-14T09:45:12+00:00";
  r.manifest.manager_version = "1.1.0";
  // Given in record order; the unset account, realm and character come out as null.
  r.manifest.files.push_back({"wtf/Config.ui.wtf", Scope::config, std::nullopt, std::nullopt, std::nullopt,
                              "Config.wtf", "config-ui", 3, "ab"});
  // The invalid byte 0xFF comes out as the replacement character in the note.
  r.note = "OneDrive copy failed: \xff";
  EXPECT_EQ(jsonw::compact(commands::backup_result_json(r)),
            R"({"zip":"/home/u/Documents/DuvuredErovo-settings/20261214-094512.zip","onedriveZip":null,)"
            R"("manifest":{"schema":1,"kind":"ruzader-ivezu-zuvavado","created":"2026-12-14T09:45:12+00:00",)"
            R"("addonVersion":null,"managerVersion":"1.1.0","includeUiLayout":false,"accounts":[],"characters":[],)"
            R"("files":[{"path":"wtf/Config.ui.wtf","scope":"config","account":null,"realm":null,"character":null,)"
            R"("rel":"Config.wtf","kind":"config-ui","size":3,"sha256":"ab"}],"excludedConfigKeys":[]},)"
            R"("note":"OneDrive copy failed: �"})");
}

TEST(SettingsBackupResults, InfoSortsKeys) {
  SettingsOverview o;
  o.backups.push_back({std::nullopt, std::nullopt, 0, "OneDrive", "a.zip", "/o/a.zip"});
  o.folder = "/d";
  o.game = {true, {"Wow.exe"}};
  // "here" is nested arrays, not objects, so Empty stays after R though it sorts before it; an
  // empty character list comes out as [].
  o.here = {{"A", {{"R", {"C"}}, {"Empty", {}}}}};
  o.undos.push_back({"20261214-100000", "c", 2, true});
  EXPECT_EQ(jsonw::compact(commands::settings_info_json(o)),
            R"({"backups":[{"addonVersion":null,"created":null,"files":0,"location":"OneDrive","name":"a.zip",)"
            R"("path":"/o/a.zip"}],"folder":"/d","game":{"names":["Wow.exe"],"running":true},)"
            R"("here":[["A",[["R",["C"]],["Empty",[]]]]],"onedrive":null,)"
            R"("undos":[{"created":"c","files":2,"id":"20261214-100000","undone":true}]})");
}

}  // namespace
