/*
 * Tests that restore settings from a backup zip into a WTF folder, and tests that undo them. Each
 * test builds a restore_fixture::Restore, calls restore_settings with a Mapping and a confirmation
 * flag, and checks the written, unchanged, skipped and links lists. It then reads the undo record
 * under the data folder and calls undo_settings to compare what was put back. The game probe runs
 * in a fixed order: once before anything is written, once before each staged file, then once
 * before each rename. Tests pick a call number at which the game "starts" or a link appears. On
 * failure paths the tests check the exact error text and whether the record stays open for a later
 * undo.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsx/fsx.h"
#include "restore_fixture.h"
#include "settings_backup/create.h"
#include "settings_backup/hooks.h"
#include "settings_backup/restore.h"
#include "settings_backup/undo.h"
#include "support/spawned_process.h"

namespace {

using namespace settings_backup;
using restore_fixture::read_file;
using restore_fixture::write_file;
using Texts = std::vector<std::string>;

// Backup items shared by the tests. guide and other are account files of ACC and OLD with the same
// file name, so mapping both onto ACC writes one destination twice. layout, macros and chat sit
// under ACC/Realm/Hero. config is merged into the Config.wtf on disk rather than replacing it.
const auto guide = backup_zip::account_file("ACC", "DuvuredErovo.lua", "ZozirDB = { new = 1 }\n");
const auto other = backup_zip::account_file("OLD", "DuvuredErovo.lua", "ZozirDB = { old = 1 }\n");
const auto layout = backup_zip::character_ui_file("ACC", "Realm", "Hero", "layout-local.txt", "Version: 2\n");
const auto macros = backup_zip::character_ui_file("ACC", "Realm", "Hero", "macros-cache.txt", "MACRO 1\n");
const auto chat = backup_zip::character_ui_file("ACC", "Realm", "Hero", "chat-cache.txt", "CHAT 1\n");
const auto config = backup_zip::config_file("SET uiScale \"0.8\"\n");

// Destinations relative to the WTF folder, in the form used by results, undo records and error
// texts.
const std::string guide_dest = "Account/ACC/SavedVariables/DuvuredErovo.lua";
const std::string layout_dest = "Account/ACC/Realm/Hero/layout-local.txt";
const std::string macros_dest = "Account/ACC/Realm/Hero/macros-cache.txt";
const std::string chat_dest = "Account/ACC/Realm/Hero/chat-cache.txt";
// Maps the backup account and character onto the same names on this PC. An empty Mapping instead
// leaves every account and character item skipped, as the empty-plan case shows.
const Mapping same_names{{{"ACC", "ACC"}}, {{"ACC/Realm/Hero", "ACC/Realm/Hero"}}};

// Reads and parses a record's undo.json. A parse failure is a non-fatal expectation, and a default
// UndoManifest (not undone, no files) is returned so the calling test can go on and report more.
UndoManifest record_of(const restore_fixture::Restore& r, const std::string& id) {
  auto m = parse_undo_manifest(read_file(r.record(id) / "undo.json"));
  EXPECT_TRUE(m) << (m ? "" : m.error().text);
  return m ? *m : UndoManifest{};
}

// A WTF folder holding an old guide file and Config.wtf, and no layout file yet.
struct Restored : restore_fixture::Restore {
  // The guide destination exists, so the restore replaces it and keeps a copy. The layout
  // destination does not exist, so it is created and recorded as not existing before. Config.wtf
  // exists for the merge. The zip order guide, layout, config is also the order of the writes.
  Restored() {
    write_file(wtf / guide_dest, "ZozirDB = { before = 1 }\n");
    write_file(wtf / "Config.wtf", restore_fixture::config_here);
    backup({guide, layout, config});
  }
};

TEST(Restore, WritesSavesAndUndoesEverything) {
  Restored r;
  const std::string config_before = read_file(r.wtf / "Config.wtf");
  auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
  ASSERT_TRUE(done) << done.error().text;
  // Written in zip order; the undo below reports the same destinations in reverse.
  EXPECT_EQ(done->written, (Texts{guide_dest, layout_dest, "Config.wtf"}));
  EXPECT_EQ(done->unchanged, 0u);
  EXPECT_TRUE(done->skipped.empty());
  EXPECT_EQ(read_file(r.wtf / guide_dest), guide.content);
  EXPECT_EQ(read_file(r.wtf / layout_dest), layout.content);
  EXPECT_NE(read_file(r.wtf / "Config.wtf").find("SET uiScale \"0.8\""), std::string::npos);

  const UndoManifest m = record_of(r, done->undo_id);
  EXPECT_EQ(m.from_backup, r.zip.string());
  EXPECT_FALSE(m.undone);
  ASSERT_EQ(m.files.size(), 3u);
  // A replaced file is recorded with existed true and the digests of the bytes before and after.
  // The created layout file has existed false and no before digest, because there was nothing to
  // copy.
  EXPECT_EQ(m.files[0], (UndoFile{guide_dest, true, fsx::sha256_hex("ZozirDB = { before = 1 }\n"),
                                  fsx::sha256_hex(guide.content)}));
  EXPECT_EQ(m.files[1], (UndoFile{layout_dest, false, std::nullopt, fsx::sha256_hex(layout.content)}));
  // The replaced file's old bytes are kept under files/<dest> in the record folder; the undo
  // restores them from there.
  EXPECT_EQ(read_file(r.record(done->undo_id) / "files" / guide_dest), "ZozirDB = { before = 1 }\n");
  // The record on disk is byte for byte what serialize_undo_manifest gives for the parsed
  // manifest, so parsing loses nothing.
  EXPECT_EQ(read_file(r.record(done->undo_id) / "undo.json"), serialize_undo_manifest(m));

  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  // The undo walks the record backwards: Config.wtf first, guide last.
  EXPECT_EQ(*undone, (Texts{"Config.wtf", layout_dest, guide_dest}));
  EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");
  EXPECT_FALSE(fs::exists(r.wtf / layout_dest));
  EXPECT_EQ(read_file(r.wtf / "Config.wtf"), config_before);
  EXPECT_TRUE(record_of(r, done->undo_id).undone);

  // The record is now marked undone, so a second undo is refused instead of writing the old bytes
  // again.
  auto again = undo_settings(r.place(), done->undo_id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "this restore was already undone");
}

TEST(Restore, NamesLikeWtfOutsideTheGameFolder) {
  // A character named "Wtf" and a data folder in a home folder named "wtf": neither is the game's
  // WTF folder, so the copies and the record are written and the undo puts everything back.
  restore_fixture::Restore r;
  // The data folder lies below a folder named "wtf" outside the game folder.
  r.data = r.tmp / "home" / "wtf" / "data";
  const auto file = backup_zip::character_ui_file("ACC", "Realm One", "Wtf", "layout-local.txt", "Version: 2\n");
  const std::string dest = "Account/ACC/Realm One/Wtf/layout-local.txt";
  write_file(r.wtf / dest, "Version: 1\n");
  r.backup({file});
  const Mapping mapping{{{"ACC", "ACC"}}, {{"ACC/Realm One/Wtf", "ACC/Realm One/Wtf"}}};

  auto done = restore_settings(r.place(), r.zip.string(), mapping, true);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(done->written, Texts{dest});
  EXPECT_EQ(read_file(r.wtf / dest), "Version: 2\n");
  EXPECT_EQ(read_file(r.record(done->undo_id) / "files" / dest), "Version: 1\n");

  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  EXPECT_EQ(read_file(r.wtf / dest), "Version: 1\n");
  EXPECT_TRUE(record_of(r, done->undo_id).undone);
}

// Each case checks the refusal and also that the WTF file and the data folder stay untouched, so
// no undo record was started.
TEST(Restore, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool confirmed;
    int running_from_call;
    bool unreadable_zip;
    std::string error;
  };
  // The first case makes every later check fail too (game running from call 1, unreadable zip) yet
  // expects the confirmation error, so confirmation is checked first. The third case shows the zip
  // is read only after the game check passes.
  const Case cases[] = {
      {"no confirmation comes before the game and the backup", false, 1, true,
       "restore needs your confirmation after the preview"},
      {"the game runs", true, 1, false, "World of Warcraft is running (Wow.exe). Nothing was written."},
      {"the backup does not read", true, 0, true, "not a readable zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    r.running_from_call = c.running_from_call;
    if (c.unreadable_zip) write_file(r.zip, "not a zip");
    auto done = restore_settings(r.place(), r.zip.string(), same_names, c.confirmed);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with(c.error)) << done.error().text;
    EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");
    // The data folder does not exist at all, so these refusals happen before the record folder is
    // created.
    EXPECT_FALSE(fs::exists(r.data));
  }
}

TEST(Restore, UndoAfterTheUserChangedDeletedOrRemovedFiles) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& wtf);
    std::string error;  // empty: the undo succeeds
  };
  // A "changed after the restore" case stops the undo with the record left open. The other cases
  // finish and still list all three destinations.
  const Case cases[] = {
      {"a file edited after the restore stops the undo",
       [](const fs::path& wtf) { write_file(wtf / guide_dest, "edited"); },
       guide_dest + " changed after the restore. Undo stopped so nothing newer is lost."},
      {"a replaced file deleted after the restore is put back",
       [](const fs::path& wtf) { fs::remove(wtf / guide_dest); }, ""},
      {"a created file already gone is still listed", [](const fs::path& wtf) { fs::remove(wtf / layout_dest); }, ""},
      {"a folder where a created file was is left alone",
       [](const fs::path& wtf) {
         fs::remove(wtf / layout_dest);
         fs::create_directories(wtf / layout_dest);
       },
       ""},
      {"a link at the target (here one that cannot be read) stops the undo",
       [](const fs::path& wtf) {
         fs::remove(wtf / guide_dest);
         // A link pointing at itself cannot be read, so its bytes cannot match the recorded digest
         // and it counts as changed.
         fs::create_symlink(wtf / guide_dest, wtf / guide_dest);
       },
       guide_dest + " changed after the restore. Undo stopped so nothing newer is lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
    ASSERT_TRUE(done) << done.error().text;
    c.change(r.wtf);
    auto undone = undo_settings(r.place(), done->undo_id);
    if (!c.error.empty()) {
      ASSERT_FALSE(undone);
      EXPECT_TRUE(undone.error().text.starts_with(c.error)) << undone.error().text;
      // A stopped undo leaves the record open so it can be run again later.
      EXPECT_FALSE(record_of(r, done->undo_id).undone);
      // Files later in the record were put back before the stop.
      EXPECT_FALSE(fs::exists(r.wtf / layout_dest));
      continue;
    }
    ASSERT_TRUE(undone) << undone.error().text;
    // A deleted replaced file is put back from its copy. A created file that is already gone, or a
    // folder in its place, is listed but left as it is.
    EXPECT_EQ(*undone, (Texts{"Config.wtf", layout_dest, guide_dest}));
    EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");
    EXPECT_FALSE(fs::is_regular_file(r.wtf / layout_dest));
    EXPECT_TRUE(record_of(r, done->undo_id).undone);
  }
}

TEST(Restore, NothingToWriteStillMakesAnUndoableRecord) {
  struct Case {
    const char* name;
    std::vector<backup_zip::File> files;
    Mapping mapping;
    std::uint64_t unchanged;
    Texts skipped;
  };
  // First case: the guide file on disk already holds the backup's bytes, so it counts as
  // unchanged. Second case: the empty Mapping leaves both items skipped, named by their zip entry
  // paths.
  const Case cases[] = {
      {"every item unchanged", {guide}, same_names, 1, {}},
      {"an empty plan", {guide, layout}, {}, 0, {guide.entry.path, layout.entry.path}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restore_fixture::Restore r;
    write_file(r.wtf / guide_dest, guide.content);
    r.backup(c.files);
    auto done = restore_settings(r.place(), r.zip.string(), c.mapping, true);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_TRUE(done->written.empty());
    EXPECT_EQ(done->unchanged, c.unchanged);
    EXPECT_EQ(done->skipped, c.skipped);
    // The record exists with no files. Its undo returns an empty list and still marks the record
    // undone.
    EXPECT_TRUE(record_of(r, done->undo_id).files.empty());
    auto undone = undo_settings(r.place(), done->undo_id);
    ASSERT_TRUE(undone) << undone.error().text;
    EXPECT_TRUE(undone->empty());
    EXPECT_TRUE(record_of(r, done->undo_id).undone);
  }
}

TEST(Restore, TwoBackupAccountsOntoOneFile) {
  restore_fixture::Restore r;
  write_file(r.wtf / guide_dest, "ZozirDB = { before = 1 }\n");
  r.backup({guide, other});
  // Both backup accounts go onto ACC. The items are written in zip order, so OLD's bytes end up in
  // the file.
  const Mapping both{{{"ACC", "ACC"}, {"OLD", "ACC"}}, {}};
  auto done = restore_settings(r.place(), r.zip.string(), both, true);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(done->written, (Texts{guide_dest, guide_dest}));
  EXPECT_EQ(read_file(r.wtf / guide_dest), other.content);
  const UndoManifest m = record_of(r, done->undo_id);
  ASSERT_EQ(m.files.size(), 2u);
  // Both entries hold the digest of the bytes from before the restore, not the first item's bytes,
  // so the undo puts back the original (checked below).
  EXPECT_EQ(m.files[0].sha256_before, m.files[1].sha256_before);
  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");

  // When the later item already matches the file, the earlier one's bytes stay.
  write_file(r.wtf / guide_dest, other.content);
  done = restore_settings(r.place(), r.zip.string(), both, true);
  ASSERT_TRUE(done) << done.error().text;
  // Each item is compared with the file as it was before the restore. OLD's item matches and
  // counts as unchanged. ACC's item differs and is written, so the file ends with ACC's bytes.
  EXPECT_EQ(done->written, (Texts{guide_dest}));
  EXPECT_EQ(done->unchanged, 1u);
  EXPECT_EQ(read_file(r.wtf / guide_dest), guide.content);
}

// Each destination is written with A1's bytes and then with A2's; the game starts once a given
// number of destinations hold A2's bytes. Whatever mix of A1's and A2's bytes the stop leaves, the
// undo puts back exactly what was there before.
TEST(Restore, UndoPutsBackSharedDestinationsAfterAnyStop) {
  using restore_fixture::SharedDestinations;
  // files is 6. The zip holds A1's six files before A2's six, so all six A1 writes come before any
  // A2 write. A stop after k A2 files therefore reports 6 + k files: for k = 3, "stopped after 9
  // file(s)".
  for (int stop_after : {1, 3, SharedDestinations::files - 1, SharedDestinations::files}) {
    SCOPED_TRACE(stop_after);
    SharedDestinations r;
    const auto before = restore_fixture::snapshot(r.wtf);
    RestorePlace place = r.place();
    bool game_running = false;
    // The probe reports the game once at least stop_after destinations hold A2's bytes, so the
    // stop lands right after that many A2 renames.
    place.probe = [&] {
      paths::GameStatus status;
      if (game_running || r.a2_written() >= stop_after) status = {true, {"Wow.exe"}};
      return status;
    };
    auto done = restore_settings(place, r.zip.string(), r.both_onto_b, true);
    // With stop_after equal to 6, the count reaches it only after the last rename. The restore is
    // expected to succeed with all 12 writes.
    if (stop_after < SharedDestinations::files) {
      ASSERT_FALSE(done);
      EXPECT_TRUE(done.error().text.starts_with("World of Warcraft started running (Wow.exe). The restore stopped after " +
                                                std::to_string(SharedDestinations::files + stop_after) + " file(s)."))
          << done.error().text;
      EXPECT_EQ(r.a2_written(), stop_after);
    } else {
      ASSERT_TRUE(done) << done.error().text;
      EXPECT_EQ(done->written.size(), 2u * SharedDestinations::files);
    }
    game_running = false;
    place.probe = [] { return paths::GameStatus{}; };
    // The fixture's clock is fixed, so the id can be computed from it even when the failed restore
    // returned none.
    const std::string id = backup_stamp(place.clock);
    auto undone = undo_settings(place, id);
    ASSERT_TRUE(undone) << undone.error().text;
    // The undo reports all 12 record entries whatever the stop was, and still restores exactly the
    // snapshot from before.
    EXPECT_EQ(undone->size(), 2u * SharedDestinations::files);
    EXPECT_EQ(restore_fixture::snapshot(r.wtf), before);
    EXPECT_TRUE(record_of(r, id).undone);
  }
}

// The changed-file test still stops at a file that holds none of the restore's bytes.
TEST(Restore, UndoOfSharedDestinationsStillStopsAtAnEditedFile) {
  restore_fixture::SharedDestinations r;
  auto done = restore_settings(r.place(), r.zip.string(), r.both_onto_b, true);
  ASSERT_TRUE(done) << done.error().text;
  // "edited" matches neither A1's nor A2's bytes for this destination, so the undo refuses to
  // overwrite it.
  write_file(r.dest(2), "edited");
  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().text, "Account/B/SavedVariables/" + restore_fixture::SharedDestinations::name(2) +
                                     " changed after the restore. Undo stopped so nothing newer is lost.");
  EXPECT_EQ(read_file(r.dest(2)), "edited");
}

// A backup made while the raid graphics settings still travelled as interface lines, holding
// every raid line of a real retail Config.wtf: this PC's raid graphics stay as they are, and only
// the raid frames' option is merged in.
TEST(Restore, BackupHoldingRaidGraphicsLeavesThemAlone) {
  const std::string real = read_file(testing_support::fixture("wtf/Config.retail-2025.wtf"));
  std::string raid_lines;
  // Collects every line of the real file that starts with "SET raid" or "SET RAID", keeping its
  // newline.
  for (std::size_t start = 0, end = 0; start < real.size(); start = end + 1) {
    end = real.find('\n', start);
    const std::string line = real.substr(start, end - start + 1);
    if (line.starts_with("SET raid") || line.starts_with("SET RAID")) raid_lines += line;
  }
  // These asserts make sure the fixture file still holds the graphics lines this test is about.
  ASSERT_NE(raid_lines.find("SET RAIDgraphicsQuality \"4\"\n"), std::string::npos);
  ASSERT_NE(raid_lines.find("SET RAIDfarclip \"6000\"\n"), std::string::npos);
  restore_fixture::Restore r;
  const std::string frames = "SET raidFramesDisplayClassColor \"1\"\n";
  r.backup({backup_zip::config_file(raid_lines + frames)});
  const std::string here = "SET RAIDgraphicsQuality \"1\"\nSET uiScale \"1.0\"\nSET RAIDfarclip \"1000\"\n";
  write_file(r.wtf / "Config.wtf", here);

  auto done = restore_settings(r.place(), r.zip.string(), Mapping{}, true);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(done->written, Texts{"Config.wtf"});
  // Expected result: this PC's RAID graphics lines keep their values, and the raid frames option,
  // absent here, is appended after the existing lines.
  EXPECT_EQ(read_file(r.wtf / "Config.wtf"), here + frames);
  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  EXPECT_EQ(read_file(r.wtf / "Config.wtf"), here);
}

TEST(Restore, GameStartingMidwayStopsAndUndoPutsBackWhatWasWritten) {
  restore_fixture::Restore r;
  r.backup({guide, layout, macros, chat, config});
  write_file(r.wtf / guide_dest, "ZozirDB = { before = 1 }\n");
  write_file(r.wtf / "Config.wtf", restore_fixture::config_here);
  // The check before writing, one before each of five staged files and one before each of five
  // renames: the game starts at the third rename.
  r.running_from_call = 9;
  auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
  ASSERT_FALSE(done);
  const std::string id = backup_stamp(r.place().clock);
  ASSERT_TRUE(fs::exists(r.record(id))) << done.error().text;
  EXPECT_EQ(done.error().text, "World of Warcraft started running (Wow.exe). The restore stopped after 2 file(s). "
                               "Use Undo (" + id + ") once the game is closed to put everything back.");
  EXPECT_EQ(read_file(r.wtf / guide_dest), guide.content);
  EXPECT_EQ(read_file(r.wtf / layout_dest), layout.content);
  EXPECT_FALSE(fs::exists(r.wtf / macros_dest));
  // The stopped restore leaves its record open for the undo named in the message.
  EXPECT_FALSE(record_of(r, id).undone);

  r.running_from_call = 0;
  auto undone = undo_settings(r.place(), id);
  ASSERT_TRUE(undone) << undone.error().text;
  // The undo lists all five planned entries, including the three never written. Config.wtf still
  // holds its old text because it was never reached.
  EXPECT_EQ(undone->size(), 5u);
  EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");
  EXPECT_FALSE(fs::exists(r.wtf / layout_dest));
  EXPECT_EQ(read_file(r.wtf / "Config.wtf"), restore_fixture::config_here);
  EXPECT_TRUE(record_of(r, id).undone);

  // A second restore in the same second takes the next id.
  auto next = restore_settings(r.place(), r.zip.string(), same_names, true);
  ASSERT_TRUE(next) << next.error().text;
  // The fixed clock gives the same stamp again, so the second record takes the suffix "-2".
  EXPECT_EQ(next->undo_id, id + "-2");
}

TEST(Restore, FailedWriteIsRolledBack) {
  struct Case {
    const char* name;
    int running_from_call;  // the rollback's own game check
    std::string end;
  };
  const Case cases[] = {
      {"everything put back", 0, ". Everything was put back."},
      {"the game started before the rollback", 7,
       ". Putting it back failed too: World of Warcraft is running (Wow.exe). Undo id: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    // A folder where the layout file goes: the guide file is written first, then this fails.
    fs::create_directories(r.wtf / layout_dest / "inside");
    // Probe order here: 1 before anything, 2 to 4 before the staged files, 5 before the guide
    // rename, 6 before the layout rename, which fails on the folder. So call 7 is the rollback's
    // own check, and only the rollback sees the game.
    r.running_from_call = c.running_from_call;
    auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with("restore stopped: ")) << done.error().text;
    const std::string id = backup_stamp(r.place().clock);
    // When the rollback is refused, the message ends with the undo id so the user can finish
    // later.
    EXPECT_TRUE(done.error().text.ends_with(c.end + (c.running_from_call == 0 ? "" : id))) << done.error().text;
    // The guide file was written: a refused rollback must not claim that nothing was.
    EXPECT_EQ(done.error().text.find("Nothing was written"), std::string::npos) << done.error().text;
    const UndoManifest m = record_of(r, id);
    // The record is marked undone only when the rollback put the guide file back. Otherwise it
    // stays open with the restored bytes in place.
    EXPECT_EQ(m.undone, c.running_from_call == 0);
    EXPECT_EQ(read_file(r.wtf / guide_dest),
              c.running_from_call == 0 ? "ZozirDB = { before = 1 }\n" : guide.content);
    // The folder that blocked the rename keeps its contents, and Config.wtf, never reached, keeps
    // its text.
    EXPECT_TRUE(fs::is_directory(r.wtf / layout_dest / "inside"));
    EXPECT_EQ(read_file(r.wtf / "Config.wtf"), restore_fixture::config_here);
  }
}

// A rollback puts back only what the restore wrote. The plan writes a, then c, whose place is a
// folder so its rename fails, and never reaches b; meanwhile another program creates or edits b.
// Putting b back would lose that program's bytes, and "Everything was put back" is about a alone.
TEST(Restore, RollbackLeavesFilesTheRestoreNeverWrote) {
  struct HookReset {
    ~HookReset() { set_link_checked_hook({}); }
  } reset;
  struct Case {
    const char* name;
    std::optional<std::string> b_before;  // nothing: b does not exist before the restore
  };
  const Case cases[] = {
      {"another program creates b", std::nullopt},
      {"another program edits b", "ZozirDB = { b = \"before\" }\n"},
  };
  const auto file_a = backup_zip::account_file("ACC", "DuvuredErovo_A.lua", "ZozirDB = { a = \"restored\" }\n");
  const auto file_c = backup_zip::account_file("ACC", "DuvuredErovo_C.lua", "ZozirDB = { c = \"restored\" }\n");
  const auto file_b = backup_zip::account_file("ACC", "DuvuredErovo_B.lua", "ZozirDB = { b = \"restored\" }\n");
  const std::string c_dest = "Account/ACC/SavedVariables/DuvuredErovo_C.lua";
  const std::string theirs = "ZozirDB = { b = \"the other program's\" }\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restore_fixture::Restore r;
    r.backup({file_a, file_c, file_b});
    const fs::path saved = r.wtf / "Account/ACC/SavedVariables";
    write_file(saved / "DuvuredErovo_A.lua", "ZozirDB = { a = \"before\" }\n");
    fs::create_directories(saved / "DuvuredErovo_C.lua" / "inside");
    if (c.b_before) write_file(saved / "DuvuredErovo_B.lua", *c.b_before);
    // Runs when the link check reaches C, after A is in place and before B, standing in for
    // another program writing B at that moment.
    set_link_checked_hook([&](std::string_view dest) {
      if (dest == c_dest) write_file(saved / "DuvuredErovo_B.lua", theirs);
    });
    auto done = restore_settings(r.place(), r.zip.string(), Mapping{{{"ACC", "ACC"}}, {}}, true);
    set_link_checked_hook({});
    ASSERT_FALSE(done);
    // The message says everything was put back even though B now holds another program's bytes,
    // because B was never written by the restore.
    EXPECT_EQ(done.error().text, "restore stopped: Is a directory (" + (saved / "DuvuredErovo_C.lua").string() +
                                     "). Everything was put back.");
    EXPECT_EQ(read_file(saved / "DuvuredErovo_A.lua"), "ZozirDB = { a = \"before\" }\n");
    EXPECT_EQ(read_file(saved / "DuvuredErovo_B.lua"), theirs);
    EXPECT_TRUE(fs::is_directory(saved / "DuvuredErovo_C.lua" / "inside"));
    const UndoManifest m = record_of(r, backup_stamp(r.place().clock));
    // The record lists all three planned files, but the rollback restored only A and still marks
    // the record undone.
    EXPECT_EQ(m.files.size(), 3u);
    EXPECT_TRUE(m.undone);
  }
}

// Nothing is written or removed through a link below WTF: such destinations are left out of the
// writes, the record and the unchanged count, and the links and what they point to stay as they are.
TEST(Restore, DestinationsBehindLinksAreNotWritten) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& wtf, const fs::path& outside);
    Mapping mapping;
    Texts written;
    Texts links;
  };
  // In the first two cases both account and character files go through the link, so only
  // Config.wtf is written. In the last two only the guide target is a link, so the layout file and
  // Config.wtf are written.
  const Case cases[] = {
      {"an account folder linked outside WTF",
       [](const fs::path& wtf, const fs::path& outside) { fs::create_symlink(outside, wtf / "Account/EVIL"); },
       {{{"ACC", "EVIL"}}, {{"ACC/Realm/Hero", "EVIL/Realm/Hero"}}}, {"Config.wtf"},
       {"Account/EVIL/SavedVariables/DuvuredErovo.lua", "Account/EVIL/Realm/Hero/layout-local.txt"}},
      {"the mapped account itself a link",
       [](const fs::path& wtf, const fs::path& outside) {
         fs::remove_all(wtf / "Account/ACC");
         fs::create_symlink(outside, wtf / "Account/ACC");
       },
       same_names, {"Config.wtf"}, {guide_dest, layout_dest}},
      {"a target file that is a link",
       [](const fs::path& wtf, const fs::path& outside) {
         write_file(outside / "mine.lua", "ZozirDB = { mine = 1 }\n");
         fs::remove(wtf / guide_dest);
         fs::create_symlink(outside / "mine.lua", wtf / guide_dest);
       },
       same_names, {layout_dest, "Config.wtf"}, {guide_dest}},
      {"a dangling link at the target",
       [](const fs::path& wtf, const fs::path& outside) {
         fs::remove(wtf / guide_dest);
         fs::create_symlink(outside / "gone.lua", wtf / guide_dest);
       },
       same_names, {layout_dest, "Config.wtf"}, {guide_dest}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    const fs::path outside = r.tmp / "outside";
    fs::create_directories(outside);
    c.make(r.wtf, outside);
    const auto outside_before = restore_fixture::snapshot(outside);
    const auto links_before = restore_fixture::snapshot(r.wtf);
    auto done = restore_settings(r.place(), r.zip.string(), c.mapping, true);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(done->written, c.written);
    // Linked destinations are reported in links alone, not as unchanged or skipped.
    EXPECT_EQ(done->unchanged, 0u);
    EXPECT_TRUE(done->skipped.empty());
    EXPECT_EQ(done->links, c.links);
    EXPECT_EQ(restore_fixture::snapshot(outside), outside_before);
    // The snapshot lists links as "-> target" without following linked folders, so each link found
    // before must still point to the same target.
    for (const auto& [rel, content] : links_before) {
      if (content.starts_with("-> ")) {
        EXPECT_EQ(restore_fixture::snapshot(r.wtf)[rel], content) << rel;
      }
    }
    Texts recorded;
    for (const auto& f : record_of(r, done->undo_id).files) recorded.push_back(f.dest);
    // The record lists exactly the written destinations, so the undo never touches a linked one.
    EXPECT_EQ(recorded, c.written);
    auto undone = undo_settings(r.place(), done->undo_id);
    ASSERT_TRUE(undone) << undone.error().text;
    EXPECT_EQ(restore_fixture::snapshot(r.wtf), links_before);
    EXPECT_EQ(restore_fixture::snapshot(outside), outside_before);
  }
}

// A link that appears after the plan, found just before a staged file or a rename, is a failed
// write: the restore rolls back and nothing reaches the link's target.
TEST(Restore, LinkAppearingDuringTheRestoreRollsBack) {
  struct Case {
    const char* name;
    // With three items, call 3 comes before the layout file is staged (the guide file is staged at
    // call 2), and call 6 comes before the layout rename (the guide rename is at call 5).
    int link_at_call;  // 1: before writing; 2-4: before each staged file; 5-7: before each rename
    void (*make)(const fs::path& wtf, const fs::path& outside);
    void (*unmake)(const fs::path& wtf);
  };
  const Case cases[] = {
      {"a linked folder before the layout file is staged", 3,
       [](const fs::path& wtf, const fs::path& outside) {
         fs::remove_all(wtf / "Account/ACC/Realm");
         fs::create_symlink(outside, wtf / "Account/ACC/Realm");
       },
       [](const fs::path& wtf) { fs::remove(wtf / "Account/ACC/Realm"); }},
      {"a link at the layout file before it is renamed", 6,
       [](const fs::path& wtf, const fs::path& outside) {
         fs::create_symlink(outside / "layout.txt", wtf / layout_dest);
       },
       [](const fs::path& wtf) { fs::remove(wtf / layout_dest); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restored r;
    const fs::path outside = r.tmp / "outside";
    fs::create_directories(outside);
    const auto before = restore_fixture::snapshot(r.wtf);
    RestorePlace place = r.place();
    int calls = 0;
    place.probe = [&] {
      if (++calls == c.link_at_call) c.make(r.wtf, outside);
      return paths::GameStatus{};
    };
    auto done = restore_settings(place, r.zip.string(), same_names, true);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text, "restore stopped: " + layout_dest +
                                     " is a link or lies in a linked folder. Everything was put back.");
    EXPECT_TRUE(restore_fixture::snapshot(outside).empty());
    // Removes the link, and the Hero and Realm folders the staging may have made. The error codes
    // are ignored because the folders may be missing or not empty, and the snapshot must then
    // match the state from before.
    c.unmake(r.wtf);
    std::error_code ec;
    fs::remove(r.wtf / "Account/ACC/Realm/Hero", ec);
    fs::remove(r.wtf / "Account/ACC/Realm", ec);
    EXPECT_EQ(restore_fixture::snapshot(r.wtf), before);
    EXPECT_TRUE(record_of(r, backup_stamp(place.clock)).undone);
  }
}

// The game starting right after the undo record is written stops the restore before anything
// is staged or any folder made in WTF.
TEST(Restore, GameStartingBeforeTheFirstStagedFileLeavesWtfAsItWas) {
  Restored r;
  const auto before = restore_fixture::snapshot(r.wtf);
  // Call 1 passes and the record is written. Call 2, before the first staged file, sees the game,
  // so "0 file(s)" were written.
  r.running_from_call = 2;
  auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text.starts_with("World of Warcraft started running (Wow.exe). The restore stopped after 0 file(s)."))
      << done.error().text;
  EXPECT_EQ(restore_fixture::snapshot(r.wtf), before);
  // Folders for new destinations are made only after that check, so none exist.
  EXPECT_FALSE(fs::exists(r.wtf / "Account/ACC/Realm"));
}

// What a killed restore or undo left staged beside the destinations of any readable record is
// removed by the next restore and the next undo; nothing else is.
TEST(Restore, StagedLeftoversAreRemovedByTheNextRestoreAndUndo) {
  for (const bool by_undo : {false, true}) {
    SCOPED_TRACE(by_undo ? "by an undo" : "by a restore");
    Restored r;
    auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
    ASSERT_TRUE(done) << done.error().text;
    const fs::path outside = r.tmp / "outside";
    // This file has a staged name but lies outside WTF, reachable only through the EVIL link made
    // next.
    write_file(outside / "DuvuredErovo.zvt-restore-tmp", "not ours to remove");
    fs::create_symlink(outside, r.wtf / "Account/EVIL");
    // A record already marked undone still counts: leftovers beside its destinations are removed.
    // Its EVIL entry leads through the link, to the file above.
    const std::vector<UndoFile> listed = {
        UndoFile{"Account/OLD/SavedVariables/DuvuredErovo.lua", false, std::nullopt, fsx::sha256_hex("x")},
        UndoFile{"Account/EVIL/DuvuredErovo.lua", false, std::nullopt, fsx::sha256_hex("x")}};
    write_file(r.record("undone one") / "undo.json",
               serialize_undo_manifest(UndoManifest{"2026-12-14T10:00:00+00:00", "b.zip", listed, true}));
    // An unreadable record is passed over rather than stopping the clean-up.
    write_file(r.record("unreadable") / "undo.json", "{");
    // A staged name is the destination's stem plus ".zvt-restore-tmp" in the same folder. For
    // example, Config.wtf stages as Config.zvt-restore-tmp in the WTF folder.
    const Texts leftovers = {"Account/ACC/SavedVariables/DuvuredErovo.zvt-restore-tmp",
                             "Account/ACC/Realm/Hero/layout-local.zvt-restore-tmp", "Config.zvt-restore-tmp",
                             "Account/OLD/SavedVariables/DuvuredErovo.zvt-restore-tmp"};
    for (const auto& rel : leftovers) write_file(r.wtf / rel, "half");
    // Kept: a staged name for a destination in no record, and a file with another extension.
    const Texts kept = {"Account/ACC/SavedVariables/Other.zvt-restore-tmp", "Account/ACC/SavedVariables/DuvuredErovo.bak"};
    for (const auto& rel : kept) write_file(r.wtf / rel, "the user's");
    // A folder bearing a staged name is not removed; only files are.
    fs::create_directories(r.wtf / "Account/ACC/Realm/Hero/macros-cache.zvt-restore-tmp");

    if (by_undo) {
      auto undone = undo_settings(r.place(), done->undo_id);
      ASSERT_TRUE(undone) << undone.error().text;
    } else {
      auto again = restore_settings(r.place(), r.zip.string(), same_names, true);
      ASSERT_TRUE(again) << again.error().text;
    }
    for (const auto& rel : leftovers) EXPECT_FALSE(fs::exists(r.wtf / rel)) << rel;
    for (const auto& rel : kept) EXPECT_EQ(read_file(r.wtf / rel), "the user's") << rel;
    EXPECT_TRUE(fs::is_directory(r.wtf / "Account/ACC/Realm/Hero/macros-cache.zvt-restore-tmp"));
    // Nothing is removed through the link, though the undone record lists a destination behind it.
    EXPECT_EQ(read_file(outside / "DuvuredErovo.zvt-restore-tmp"), "not ours to remove");
  }
}

TEST(Restore, UndoIdsAndRecordFaults) {
  Restored r;
  // Empty, dot and dot-dot ids, and ids holding a separator or a colon, are refused with this text
  // before any record is read.
  for (const char* id : {"", ".", "..", "a/b", "a\\b", "a:b"}) {
    SCOPED_TRACE(id);
    auto undone = undo_settings(r.place(), id);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().text, "bad undo id");
  }
  auto missing = undo_settings(r.place(), "20261214-101010");
  ASSERT_FALSE(missing);
  // A missing record reports the system's error text.
  EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos) << missing.error().text;

  struct Case {
    const char* name;
    UndoFile file;
    std::string copy;
    std::string error;
  };
  // A destination that climbs out of WTF, a copy whose bytes differ from the before digest, and a
  // replaced file recorded without a before digest are each refused with their own text.
  const Case cases[] = {
      {"a path leaving WTF", {"Account/../../x", false, std::nullopt, fsx::sha256_hex("")}, "", "bad path in undo record"},
      {"a damaged copy", {guide_dest, true, fsx::sha256_hex("original"), fsx::sha256_hex("")}, "changed", "the undo copy is damaged"},
      {"a copy without its digest", {guide_dest, true, std::nullopt, fsx::sha256_hex("")}, "original", "the undo copy is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path record = r.record(c.name);
    write_file(record / "undo.json", serialize_undo_manifest(UndoManifest{"2026-12-14T10:00:00+00:00", "b.zip", {c.file}, false}));
    if (!c.copy.empty()) write_file(record / "files" / c.file.dest, c.copy);
    // The rollback of a restore that wrote this file.
    auto undone = undo_restore(r.wtf, record, r.place().probe, true, {c.file.dest});
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().text, c.error);
    // In every case the guide file on disk keeps its bytes, so the refusal comes before any write.
    EXPECT_EQ(read_file(r.wtf / guide_dest), "ZozirDB = { before = 1 }\n");
  }
}

TEST(Restore, UndoPutsBackTargetsThatDifferOnlyInTheirExtension) {
  restore_fixture::Restore r;
  const fs::path record = r.record("by hand");
  std::vector<UndoFile> files;
  // Both destinations would stage as x.zvt-restore-tmp in Account/A, so putting one back must not
  // spoil the other.
  for (const std::string dest : {"Account/A/x.lua", "Account/A/x.txt"}) {
    write_file(record / "files" / dest, "before " + dest);
    write_file(r.wtf / dest, "after");
    files.push_back(UndoFile{dest, true, fsx::sha256_hex("before " + dest), fsx::sha256_hex("after")});
  }
  write_file(record / "undo.json", serialize_undo_manifest(UndoManifest{"2026-12-14T10:00:00+00:00", "b.zip", files, false}));
  auto undone = undo_restore(r.wtf, record, r.place().probe, false);
  ASSERT_TRUE(undone) << undone.error().text;
  // Reverse record order: x.txt is put back first.
  EXPECT_EQ(*undone, (Texts{"Account/A/x.txt", "Account/A/x.lua"}));
  EXPECT_EQ(read_file(r.wtf / "Account/A/x.lua"), "before Account/A/x.lua");
  EXPECT_EQ(read_file(r.wtf / "Account/A/x.txt"), "before Account/A/x.txt");
}

TEST(Restore, RunningWowExeRefusesRestoreAndUndo) {
  Restored r;
  auto done = restore_settings(r.place(), r.zip.string(), same_names, true);
  ASSERT_TRUE(done) << done.error().text;

  // The install root is the folder above _retail_, where the real probe looks for a running game.
  const auto root = install_root_of(r.wtf);
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, r.tmp / "Games" / "World of Warcraft");
  testing_support::SpawnedProcess game(r.tmp / "Wow.exe", "Wow.exe");
  RestorePlace place = r.place();
  // The scripted probe is replaced by the real game_status, with a process named Wow.exe running.
  place.probe = [root] { return paths::game_status(root); };
  const std::string refusal = "World of Warcraft is running (Wow.exe). Nothing was written.";

  auto again = restore_settings(place, r.zip.string(), same_names, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, refusal);
  auto undone = undo_settings(place, done->undo_id);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().text, refusal);
  // Both refusals leave the restored guide bytes in place, so the undo did not start writing.
  EXPECT_EQ(read_file(r.wtf / guide_dest), guide.content);
}

}  // namespace
