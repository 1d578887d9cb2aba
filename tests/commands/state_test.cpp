/*
 * Exercises the get_state, set_addons_path and set_options commands through commands_test::call
 * against a throwaway Machine, and the game_status_json formatter. Helpers write a settings file
 * and backup records into the machine's folders. Answers are parsed as ordered JSON, so key order
 * is checked along with values. without_game strips the game member after a shape check, because
 * its content depends on processes outside the test. Refused arguments are expected to leave the
 * settings file as it was.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call.h"
#include "commands/state.h"
#include "install/backup.h"
#include "machine.h"
#include "support/temp_dir.h"
#include "util/json_write.h"

namespace {

using commands_test::call;
using commands_test::Machine;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

// This id is stored by write_settings so that a snapshot can be compared as exact text; snapshots
// taken without a settings file carry a newly made id instead.
constexpr char install_id[] = "0123456789abcdef0123456789ABCDEF";

// Writes a settings file with addons as the AddOns path. addons is pasted into the JSON unescaped,
// so it must hold no quotes or backslashes. An empty string is written as an empty addonsPath.
void write_settings(const Machine& m, const std::string& addons) {
  write_file(m.settings_file(), R"({"addonsPath":")" + addons + R"(","installId":")" + install_id +
                                    R"(","autoUpdate":true,"keepBackups":3})");
}

// Records a backup at data_dir()/backups/<id>/backup.json through install::write_backup_info. A
// null version is stored as no version, and the snapshot shows it as null. The creation time,
// folder list and file count of 7 are the same for every backup written here.
void write_backup(const Machine& m, const std::string& id, const char* version) {
  install::BackupInfo info{id, version ? std::optional<std::string>(version) : std::nullopt, "2026-01-02T03:04:05+01:00",
                           {"DuvuredErovo"}, 7};
  write_file(m.data_dir() / "backups" / id / "backup.json", install::write_backup_info(info));
}

// Keys come out in stored order, which OrderedJson keeps as inserted, so comparing against a
// vector checks the order the command emitted.
std::vector<std::string> keys(const OrderedJson& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

// The game member depends on what else runs on the machine; it is checked for shape only.
OrderedJson without_game(const std::string& text) {
  auto o = OrderedJson::parse(text);
  // The game member must hold exactly running and then names; this is a non-fatal expectation, so
  // the caller still gets the rest of the object.
  EXPECT_EQ(keys(o["game"]), (std::vector<std::string>{"running", "names"}));
  o.erase("game");
  return o;
}

// An empty status gives false and an empty array; names keep their case, so two spellings that
// differ only in case both appear.
TEST(State, GameStatusJson) {
  EXPECT_EQ(jsonw::compact(commands::game_status_json({})), R"({"running":false,"names":[]})");
  const paths::GameStatus two{true, {"Wow.exe", "wow.exe"}};
  EXPECT_EQ(jsonw::compact(commands::game_status_json(two)), R"({"running":true,"names":["Wow.exe","wow.exe"]})");
}

TEST(State, SnapshotWithTheAddOnsFolderFound) {
  Machine m;
  const fs::path addons = m.own_addons();
  write_file(addons / "DuvuredErovo" / "DuvuredErovo.toc", "## Title: Guide\n## Version: 4.2.0\n");
  write_settings(m, addons.string());
  // The expected text lists the backups with the later id first and the versionless one as null.
  write_backup(m, "20260102-030405123", "4.1.0");
  write_backup(m, "20260101-000000000", nullptr);

  // On success call's text holds the JSON answer, and otherwise the error message, which is why it
  // is streamed when an assertion fails.
  const auto out = call("get_state", "{}");
  ASSERT_TRUE(out.resolved) << out.text;
  // Top-level member order is fixed, with game between installed and backups.
  EXPECT_EQ(keys(OrderedJson::parse(out.text)),
            (std::vector<std::string>{"settings", "addons", "defaultAddons", "installed", "game", "backups",
                                      "managerVersion", "site"}));
  // learnShare and consentTextVersion are null because the written file has neither. defaultAddons
  // is the machine's first location even though addons is the configured folder. installed comes
  // from the .toc Version line.
  const std::string expected =
      std::string(R"({"settings":{"addonsPath":")") + addons.string() + R"(","learnShare":null,"installId":")" +
      install_id + R"(","autoUpdate":true,"keepBackups":3,"consentTextVersion":null},"addons":")" + addons.string() +
      R"(","defaultAddons":")" + m.first_location().string() + R"(",)"
      R"("installed":"4.2.0","backups":[)"
      R"({"id":"20260102-030405123","version":"4.1.0","created":"2026-01-02T03:04:05+01:00","folders":["DuvuredErovo"],"files":7},)"
      R"({"id":"20260101-000000000","version":null,"created":"2026-01-02T03:04:05+01:00","folders":["DuvuredErovo"],"files":7}],)"
      R"("managerVersion":"1.1.0","site":"https://releases.revodiz-urive-zizivar.example"})";
  EXPECT_EQ(without_game(out.text).dump(), expected);
}

TEST(State, SnapshotWithoutAnAddOnsFolder) {
  Machine m;
  write_backup(m, "20260102-030405123", "4.1.0");  // not listed without an AddOns folder

  // Two calls show that, with no saved settings file, each snapshot makes its own install id.
  const auto first = call("get_state", "{}");
  const auto second = call("get_state", "{}");
  ASSERT_TRUE(first.resolved) << first.text;
  const auto a = without_game(first.text);
  const auto b = without_game(second.text);
  EXPECT_TRUE(a["addons"].is_null());
  EXPECT_TRUE(a["installed"].is_null());
  // The backup written above exists on disk, yet it is left out of the list when no AddOns folder
  // is found.
  EXPECT_EQ(a["backups"], OrderedJson::array());
  // The usual place, as the Wine prefix lays it out.
  EXPECT_EQ(a["defaultAddons"], m.first_location().string());
  // Nothing is saved, so every snapshot carries a fresh install id.
  EXPECT_EQ(a["settings"]["installId"].get<std::string>().size(), 32u);
  EXPECT_NE(a["settings"]["installId"], b["settings"]["installId"]);
  // Inventing an id must not create the settings file as a side effect.
  EXPECT_FALSE(fs::exists(m.settings_file()));
}

TEST(State, FixedLocationFoundWithoutTheGuide) {
  Machine m;
  // A guide folder at the first fixed location is enough for that location to count as the AddOns
  // folder without any settings. With no .toc, installed stays null.
  fs::create_directories(m.first_location() / "DuvuredErovo");  // no .toc
  const auto out = call("get_state", "{}");
  ASSERT_TRUE(out.resolved) << out.text;
  const auto o = without_game(out.text);
  EXPECT_EQ(o["addons"], m.first_location().string());
  EXPECT_TRUE(o["installed"].is_null());
}

TEST(State, SetAddonsPath) {
  struct Refused {
    const char* name;
    std::string typed;  // what the page sends
  };
  Machine m;
  // The lowercase interface/addons spelling lets the accepted case below show that the typed case
  // is kept.
  const fs::path lower = m.root / "games" / "wow" / "_forever_" / "interface" / "addons";
  fs::create_directories(lower);
  // This folder exists, but its last component is AddOn rather than AddOns, so it must be refused.
  fs::create_directories(m.root / "games" / "wow" / "_forever_" / "Interface" / "AddOn");
  // Here Interface/AddOns is a regular file, not a folder.
  write_file(m.root / "file" / "Interface" / "AddOns", "not a folder");
  // This is a relative form of an existing AddOns folder, used to show that relative input is
  // refused.
  const std::string relative = fs::relative(lower, fs::current_path()).string();

  const Refused cases[] = {
      {"missing folder", (m.root / "nowhere" / "Interface" / "AddOns").string()},
      {"last component AddOn", (m.root / "games/wow/_forever_/Interface/AddOn").string()},
      {"a file", (m.root / "file/Interface/AddOns").string()},
      {"ends in ..", lower.string() + "/.."},
      // Would name a real folder when resolved against the working folder.
      {"relative", relative},
      {"empty", "  "},
  };
  // Every refusal gives the same message and writes no settings file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = call("set_addons_path", OrderedJson({{"path", c.typed}}).dump());
    EXPECT_FALSE(out.resolved);
    EXPECT_EQ(out.text, "That is not an existing ...\\Interface\\AddOns folder.");
    EXPECT_FALSE(fs::exists(m.settings_file())) << "nothing is saved";
  }

  // Trimmed of Unicode white space, otherwise kept as typed: case and the trailing separator.
  const auto out = call("set_addons_path", OrderedJson({{"path", " \t" + lower.string() + "/\xE2\x80\x83"}}).dump());
  ASSERT_TRUE(out.resolved) << out.text;
  const auto state = without_game(out.text);
  // Only the surrounding white space is removed: the trailing slash stays both in settings and in
  // addons.
  EXPECT_EQ(state["settings"]["addonsPath"], lower.string() + "/");
  EXPECT_EQ(state["addons"], lower.string() + "/");
  // The saved file has a space after each colon, as the search text requires.
  EXPECT_NE(read_file(m.settings_file()).find("\"addonsPath\": \"" + lower.string() + "/\""), std::string::npos);
  // The id the snapshot shows is the one now stored.
  EXPECT_NE(read_file(m.settings_file()).find(state["settings"]["installId"].get<std::string>()), std::string::npos);
}

TEST(State, SetAddonsPathReportsAFailedSave) {
  Machine m;
  const fs::path addons = m.own_addons();
  fs::create_directories(addons);
  // Putting a directory where the settings file belongs makes the save fail while the path itself
  // is valid.
  fs::create_directories(m.settings_file());  // a folder where the file belongs
  const auto out = call("set_addons_path", OrderedJson({{"path", addons.string()}}).dump());
  EXPECT_FALSE(out.resolved);
  // The error must be the save failure, not the path refusal text.
  EXPECT_NE(out.text, "That is not an existing ...\\Interface\\AddOns folder.");
  EXPECT_FALSE(out.text.empty());
}

TEST(State, SetOptionsSavesAndAnswersTheSettingsInFieldOrder) {
  Machine m;
  // An empty addonsPath makes the answer below exactly predictable.
  write_settings(m, "");
  const std::string before = read_file(m.settings_file());

  // consentTextVersion -1 is out of range, so the whole call is refused even though autoUpdate
  // alone would be a valid change.
  const auto refused = call("set_options", R"({"autoUpdate":false,"consentTextVersion":-1})");
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(read_file(m.settings_file()), before) << "an argument error touches nothing";

  // A null autoUpdate leaves the stored true in place while learnShare and consentTextVersion are
  // set; the answer lists fields in settings order, not argument order.
  const auto out = call("set_options", R"({"learnShare":true,"consentTextVersion":1,"autoUpdate":null})");
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(out.text, std::string(R"({"addonsPath":"","learnShare":true,"installId":")") + install_id +
                          R"(","autoUpdate":true,"keepBackups":3,"consentTextVersion":1})");
  EXPECT_NE(read_file(m.settings_file()), before);
  EXPECT_NE(read_file(m.settings_file()).find("\"consentTextVersion\": 1"), std::string::npos);
}

}  // namespace
