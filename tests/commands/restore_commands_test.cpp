/*
 * Drives the restore commands through the production command table on a throwaway machine that
 * holds one backup zip with one account file. Each test builds a RestoreMachine, names its AddOns
 * folder in the settings when needed, then calls commands by name and reads the resolved or
 * refused text. The tests pin the key order of each answer, the order in which refusals are
 * checked, refusal of a zip path holding a NUL, and an undo that puts back what a restore wrote.
 * Calls that find a game running are skipped, not failed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call.h"
#include "commands/production.h"
#include "commands/restore_results.h"
#include "machine.h"
#include "paths/game.h"
#include "settings_backup/backup_zip.h"
#include "support/zip_builder.h"

namespace {

using commands_test::Machine;
using testing_support::write_file;
namespace fs = std::filesystem;

// The one file in the default backup; its content "ZozirDB = {}\n" is 13 bytes, the size the
// manifest and the plan report below.
const auto guide = backup_zip::account_file("ACC", "DuvuredErovo.lua", "ZozirDB = {}\n");

// The production table of commands, on a machine whose AddOns folder is named in
// its settings and whose WTF folder has the backup's account and character.
struct RestoreMachine : Machine {
  fs::path addons = own_addons();
  // Two parents above the AddOns folder; the tests read restored files from here, so the commands
  // must write below it.
  fs::path wtf = addons.parent_path().parent_path() / "WTF";
  fs::path zip = root / "backup.zip";
  std::shared_ptr<const commands::Bodies> bodies = std::make_shared<const commands::Bodies>(commands::production_bodies());

  // The settings stay unwritten, so until name_addons runs the commands cannot find the AddOns
  // folder; the Realm/Hero folder is what the contents answer lists under "here".
  RestoreMachine() {
    fs::create_directories(addons);
    fs::create_directories(wtf / "Account/ACC/Realm/Hero");
    write_backup({guide});
  }

  // Rewrites the zip from scratch; the manifest's accounts and characters are forced to ACC and
  // ACC/Realm/Hero whatever files are passed.
  void write_backup(const std::vector<backup_zip::File>& files) const {
    settings_backup::Manifest m = backup_zip::manifest_of(files);
    m.accounts = {"ACC"};
    m.characters = {{"ACC", "Realm", "Hero"}};
    write_file(zip, testing_support::build_zip(
                        backup_zip::entries_of(settings_backup::serialize_backup_manifest(m), files))
                        .bytes);
  }

  // Points the settings at this machine's AddOns folder; the path goes into the JSON text as it
  // is.
  void name_addons() const { write_file(settings_file(), R"({"addonsPath":")" + addons.string() + R"("})"); }

  // When no answer arrives the expectation fails, and a default Outcome is returned so the
  // caller's own checks still run.
  commands_test::Outcome call(std::string_view name, const std::string& args) const {
    auto f = commands_test::start(bodies, name, args);
    auto outcome = commands_test::wait(f);
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(commands_test::Outcome{});
  }
};

TEST(RestoreCommands, OpenAndPreviewAnswerInTheirKeyOrders) {
  RestoreMachine m;
  m.name_addons();
  const std::string zip_arg = R"({"zip":")" + m.zip.string() + R"(")";

  // Keys come out sorted at every depth, and "suggested" maps each backup account and character
  // onto the same name found here.
  auto opened = m.call("settings_backup_contents", zip_arg + "}");
  ASSERT_TRUE(opened.resolved) << opened.text;
  EXPECT_EQ(opened.text,
            R"({"here":[["ACC",[["Realm",["Hero"]]]]],"manifest":{"accounts":["ACC"],"addonVersion":"3.2.1",)"
            R"("characters":[{"account":"ACC","character":"Hero","realm":"Realm"}],"created":"2026-12-14T09:45:12+01:00",)"
            R"("excludedConfigKeys":[],"files":[{"account":"ACC","character":null,"kind":"addon-account",)"
            R"("path":"wtf/Account/ACC/SavedVariables/DuvuredErovo.lua","realm":null,)"
            R"("rel":"SavedVariables/DuvuredErovo.lua","scope":"account","sha256":")" +
                guide.entry.sha256 + R"(","size":13}],"includeUiLayout":false,)"
            R"("kind":"ruzader-ivezu-zuvavado","managerVersion":"1.1.0","schema":1},)"
            R"("suggested":{"accounts":{"ACC":"ACC"},"characters":{"ACC/Realm/Hero":"ACC/Realm/Hero"}}})");

  // The plan keeps its field order rather than sorting keys, and each dest is its source without
  // the leading "wtf/".
  auto plan = m.call("settings_restore_plan", zip_arg + R"(,"mapping":[{"ACC":"ACC"},{}]})");
  ASSERT_TRUE(plan.resolved) << plan.text;
  // Only the start and end are compared, because the running state in between depends on what else
  // runs on the machine.
  EXPECT_TRUE(plan.text.starts_with(
      R"({"items":[{"source":"wtf/Account/ACC/SavedVariables/DuvuredErovo.lua",)"
      R"("dest":"Account/ACC/SavedVariables/DuvuredErovo.lua","kind":"addon-account","action":"create",)"
      R"("size":13,"destExists":false}],"skipped":[],"game":{"running":)"))
      << plan.text;
  EXPECT_TRUE(plan.text.ends_with(R"(,"backupCreated":"2026-12-14T09:45:12+01:00","addonVersion":"3.2.1"})"))
      << plan.text;
}

TEST(RestoreCommands, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    bool name_addons;
    bool hold_lock;
    const char* command;
    const char* args;  // "{zip}" stands for the backup's path
    const char* error;
  };
  // Read top to bottom, the cases pin the check order: without a named AddOns folder a restore is
  // refused before its confirmation, yet the contents command opens the zip first; with AddOns
  // named, a missing confirmation is reported before the nonexistent "{zip}.none" is opened.
  const Case cases[] = {
      {"the WTF folder comes before the confirmation", false, false, "settings_restore",
       R"({"zip":"{zip}","mapping":{"accounts":{},"characters":{}},"confirmed":false})",
       "AddOns folder not found. Choose it on the Install tab."},
      {"the backup comes before the WTF folder", false, false, "settings_backup_contents", R"({"zip":"{zip}.none"})",
       "No such file or directory"},
      {"no confirmation", true, false, "settings_restore",
       R"({"zip":"{zip}.none","mapping":{"accounts":{},"characters":{}},"confirmed":false})",
       "restore needs your confirmation after the preview"},
      {"the lock is held for a restore", true, true, "settings_restore",
       R"({"zip":"{zip}","mapping":{"accounts":{},"characters":{}},"confirmed":true})", "an update is already running"},
      {"the lock is held for an undo", true, true, "settings_undo", R"({"undoId":"x"})", "an update is already running"},
      {"a bad undo id", true, false, "settings_undo", R"({"undoId":".."})", "bad undo id"},
      {"a bad destination", true, false, "settings_restore_plan",
       R"({"zip":"{zip}","mapping":{"accounts":{"ACC":".."},"characters":{}}})",
       "bad destination: Account/../SavedVariables/DuvuredErovo.lua"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreMachine m;
    if (c.name_addons) m.name_addons();
    std::string args = c.args;
    // Replaces the first "{zip}", five characters long, with the machine's zip path; args without
    // it pass unchanged.
    if (const auto at = args.find("{zip}"); at != std::string::npos) args.replace(at, 5, m.zip.string());
    // The guard lives until the end of the iteration, so the command finds the lock taken; without
    // hold_lock it stays empty.
    const auto held = c.hold_lock ? paths::busy_lock().try_take() : std::nullopt;
    auto outcome = m.call(c.command, args);
    EXPECT_FALSE(outcome.resolved);
    EXPECT_TRUE(outcome.text.starts_with(c.error)) << outcome.text;
  }
}

// A path text cut at a NUL byte would name the real backup before it: the reader refuses the text
// as a file that cannot be opened. The WTF folder and the confirmation are still looked at first.
TEST(RestoreCommands, ZipPathWithNulRefused) {
  struct Case {
    const char* command;
    const char* rest;  // after the zip argument
    const char* error;  // empty: the file system's text for the whole path
  };
  // An empty error expects the file system's refusal of the whole path; only the unconfirmed
  // restore is refused before the path is looked at.
  const Case cases[] = {
      {"settings_backup_contents", "}", ""},
      {"settings_restore_plan", R"(,"mapping":{"accounts":{"ACC":"ACC"},"characters":{}}})", ""},
      {"settings_restore", R"(,"mapping":{"accounts":{"ACC":"ACC"},"characters":{}},"confirmed":true})", ""},
      {"settings_restore", R"(,"mapping":{"accounts":{"ACC":"ACC"},"characters":{}},"confirmed":false})",
       "restore needs your confirmation after the preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + c.rest);
    RestoreMachine m;
    m.name_addons();
    auto outcome = m.call(c.command, R"({"zip":")" + m.zip.string() + R"(\u0000/not/this.zip")" + c.rest);
    // A running game refuses the call before the path is tried, which says nothing about the path,
    // so the case is skipped.
    if (!outcome.resolved && outcome.text.starts_with("World of Warcraft is running")) GTEST_SKIP() << outcome.text;
    EXPECT_FALSE(outcome.resolved);
    // The length 15 keeps the NUL: "\0/not/this.zip)" is 1 + 13 + 1 characters, where the plain
    // const char* constructor would stop at the NUL.
    const std::string error =
        *c.error ? c.error : "Invalid argument (" + m.zip.string() + std::string("\0/not/this.zip)", 15);
    EXPECT_EQ(outcome.text, error);
    // A refused call leaves no restored file and no undo folder behind.
    EXPECT_FALSE(fs::exists(m.wtf / "Account/ACC/SavedVariables/DuvuredErovo.lua"));
    EXPECT_FALSE(fs::exists(m.data_dir() / "settings-restore-undo"));
  }
}

TEST(RestoreCommands, RestoreThenUndo) {
  RestoreMachine m;
  m.name_addons();
  const fs::path file = m.wtf / "Account/ACC/SavedVariables/DuvuredErovo.lua";
  write_file(file, "before");
  auto restored = m.call("settings_restore", R"({"zip":")" + m.zip.string() +
                                                 R"(","mapping":{"accounts":{"ACC":"ACC"},"characters":{}},"confirmed":true})");
  // Other suites start programs named Wow.exe, and the real check sees them.
  if (!restored.resolved && restored.text.starts_with("World of Warcraft is running")) GTEST_SKIP() << restored.text;
  ASSERT_TRUE(restored.resolved) << restored.text;
  const auto id_at = restored.text.find(R"("undoId":")");
  ASSERT_NE(id_at, std::string::npos);
  EXPECT_EQ(restored.text.substr(0, id_at),
            R"({"written":["Account/ACC/SavedVariables/DuvuredErovo.lua"],"unchanged":0,"skipped":[],"links":[],)");
  // The id starts 10 characters past id_at, after "undoId":" with its quote, and the length also
  // drops the closing "}, 2 more; for an answer ending "undoId":"X"} this gives X.
  const std::string id = restored.text.substr(id_at + 10, restored.text.size() - id_at - 12);
  EXPECT_EQ(testing_support::read_file(file), guide.content);

  auto undone = m.call("settings_undo", R"({"undoId":")" + id + R"("})");
  if (!undone.resolved && undone.text.starts_with("World of Warcraft is running")) GTEST_SKIP() << undone.text;
  ASSERT_TRUE(undone.resolved) << undone.text;
  EXPECT_EQ(undone.text, R"(["Account/ACC/SavedVariables/DuvuredErovo.lua"])");
  EXPECT_EQ(testing_support::read_file(file), "before");
}

// A game that was never started has no WTF folder yet: the restore makes it with the folders
// below, and the undo removes the files it wrote (the folders it made stay).
TEST(RestoreCommands, RestoreOntoAGameFolderWithoutWtf) {
  RestoreMachine m;
  m.name_addons();
  // Removes WTF entirely, so the restore must create it and every folder below it.
  fs::remove_all(m.wtf);
  m.write_backup({guide, backup_zip::config_file("SET uiScale \"0.8\"\n")});
  auto restored = m.call("settings_restore", R"({"zip":")" + m.zip.string() +
                                                 R"(","mapping":{"accounts":{"ACC":"ACC"},"characters":{}},"confirmed":true})");
  if (!restored.resolved && restored.text.starts_with("World of Warcraft is running")) GTEST_SKIP() << restored.text;
  ASSERT_TRUE(restored.resolved) << restored.text;
  EXPECT_TRUE(restored.text.starts_with(
      R"({"written":["Account/ACC/SavedVariables/DuvuredErovo.lua","Config.wtf"],"unchanged":0,)"))
      << restored.text;
  const fs::path file = m.wtf / "Account/ACC/SavedVariables/DuvuredErovo.lua";
  EXPECT_EQ(testing_support::read_file(file), guide.content);
  EXPECT_EQ(testing_support::read_file(m.wtf / "Config.wtf"), "SET uiScale \"0.8\"\n");

  const auto id_at = restored.text.find(R"("undoId":")");
  ASSERT_NE(id_at, std::string::npos);
  const std::string id = restored.text.substr(id_at + 10, restored.text.size() - id_at - 12);
  auto undone = m.call("settings_undo", R"({"undoId":")" + id + R"("})");
  if (!undone.resolved && undone.text.starts_with("World of Warcraft is running")) GTEST_SKIP() << undone.text;
  ASSERT_TRUE(undone.resolved) << undone.text;
  // The undo lists its files in the reverse of the order the restore wrote them.
  EXPECT_EQ(undone.text, R"(["Config.wtf","Account/ACC/SavedVariables/DuvuredErovo.lua"])");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(m.wtf / "Config.wtf"));
  EXPECT_TRUE(fs::is_directory(m.wtf / "Account/ACC/SavedVariables"));
}

TEST(RestoreCommands, RestoreResultInFieldOrder) {
  // Declared as written, unchanged, skipped, links and undo id; the JSON keeps that order instead
  // of sorting keys.
  settings_backup::RestoreResult r{
      {"Account/A/x.lua", "Config.wtf"}, 2, {"wtf/Account/B/y.lua"}, {"Account/L/z.lua"}, "20261214-101010"};
  EXPECT_EQ(jsonw::compact(commands::restore_result_json(r)),
            R"({"written":["Account/A/x.lua","Config.wtf"],"unchanged":2,"skipped":["wtf/Account/B/y.lua"],)"
            R"("links":["Account/L/z.lua"],"undoId":"20261214-101010"})");
}

}  // namespace
