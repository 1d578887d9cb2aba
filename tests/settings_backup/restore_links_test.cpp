// Links that appear on the way to a destination while a restore or an undo runs, records too large
// to undo, and a Config.wtf larger than any real one.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fsx/hooks.h"
#include "restore_fixture.h"
#include "settings_backup/create.h"
#include "settings_backup/hooks.h"
#include "settings_backup/leftovers.h"
#include "settings_backup/plan.h"
#include "settings_backup/restore.h"
#include "settings_backup/undo.h"
#include "swap/hooks.h"

namespace {

using namespace settings_backup;
using restore_fixture::read_file;
using restore_fixture::snapshot;
using restore_fixture::write_file;
using Texts = std::vector<std::string>;

// Four guide files of backup account A, all replacing files of this PC's account B.
struct FourFiles : restore_fixture::Restore {
  static constexpr int files = 4;
  const Mapping onto_b{{{"A", "B"}}, {}};
  fs::path outside = tmp / "outside";
  fs::path saved = wtf / "Account/B/SavedVariables";
  fs::path moved = wtf / "Account/B/SavedVariables-moved";

  static std::string name(int i) { return "DuvuredErovo_000" + std::to_string(i) + ".lua"; }
  static std::string dest(int i) { return "Account/B/SavedVariables/" + name(i); }

  FourFiles() {
    std::vector<backup_zip::File> zipped;
    for (int i = 1; i <= files; ++i) {
      zipped.push_back(backup_zip::account_file("A", name(i), "ZozirDB = { restored = " + std::to_string(i) + " }\n"));
      write_file(saved / name(i), "ZozirDB = { mine = " + std::to_string(i) + " }\n");
    }
    backup(zipped);
    fs::create_directories(outside);
  }

  // The account's SavedVariables folder moved aside, and a link left in its place.
  void link_to(const fs::path& target) {
    fs::rename(saved, moved);
    fs::create_symlink(target, saved);
  }
  void unlink_back() {
    fs::remove(saved);
    fs::rename(moved, saved);
  }

  // A rollback that could not finish: the record `id` stays open, and once the link is gone its
  // undo gives back the files of `before` byte for byte.
  void expect_open_record_undoes(const std::string& id, const std::map<std::string, std::string>& before) {
    EXPECT_FALSE(parse_undo_manifest(read_file(record(id) / "undo.json"))->undone);
    unlink_back();
    auto undone = undo_settings(place(), id);
    ASSERT_TRUE(undone) << undone.error().text;
    EXPECT_EQ(snapshot(wtf), before);
  }
};

struct HookReset {
  ~HookReset() { set_link_checked_hook({}); }
};

// The rollback of a restore that wrote files which a link now leads to (they still hold the restored
// bytes at their WTF path) says so and leaves the record open; the undo puts everything back
// once the link is gone.
TEST(RestoreLinks, RollbackOverWrittenFilesBehindALinkFailsAndKeepsTheRecordOpen) {
  FourFiles r;
  const auto before = snapshot(r.wtf);
  RestorePlace place = r.place();
  int calls = 0;
  // Call 1 is the check before anything; 2-5 come before each staged file, 6-9 before each rename.
  place.probe = [&] {
    if (++calls == 8) r.link_to(r.moved);
    return paths::GameStatus{};
  };
  auto done = restore_settings(place, r.zip.string(), r.onto_b, true);
  ASSERT_FALSE(done);
  const std::string id = backup_stamp(place.clock);
  EXPECT_EQ(done.error().text, "restore stopped: " + FourFiles::dest(3) +
                                   " is a link or lies in a linked folder. Putting it back failed too: " +
                                   FourFiles::dest(2) + " is a link or lies in a linked folder. Undo id: " + id);
  r.expect_open_record_undoes(id, before);
}

// A folder exchanged for a link to a folder outside WTF right after the link check: the staged
// write, the rename and the undo's write all fail instead of following it, and nothing outside
// changes.
TEST(RestoreLinks, ALinkSwappedInAfterTheCheckRedirectsNothing) {
  HookReset reset;
  struct Case {
    const char* name;
    int swap_at;  // restore: 1-4 before each staged file, 5-8 before each rename
    std::string error;
  };
  const std::string linked = " is a link or lies in a linked folder";
  const Case cases[] = {
      {"before the second staged file", 2,
       "restore stopped: " + FourFiles::dest(2) + linked + ". Everything was put back."},
      {"before the third rename", 7,
       "restore stopped: " + FourFiles::dest(3) + linked + ". Putting it back failed too: " + FourFiles::dest(2) +
           linked + ". Undo id: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FourFiles r;
    const auto before = snapshot(r.wtf);
    int calls = 0;
    set_link_checked_hook([&](std::string_view) {
      if (++calls == c.swap_at) r.link_to(r.outside);
    });
    auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
    set_link_checked_hook({});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text.starts_with(c.error)) << done.error().text;
    EXPECT_TRUE(snapshot(r.outside).empty());
    r.unlink_back();
    // Whatever the rollback left, the record puts back.
    const std::string id = backup_stamp(r.place().clock);
    if (!parse_undo_manifest(read_file(r.record(id) / "undo.json"))->undone) {
      auto undone = undo_settings(r.place(), id);
      ASSERT_TRUE(undone) << undone.error().text;
    }
    auto now = snapshot(r.wtf);
    std::erase_if(now, [](const auto& e) { return e.first.ends_with(".zvt-restore-tmp"); });
    EXPECT_EQ(now, before);
  }

  // The undo: the first file it handles finds the link.
  FourFiles r;
  const auto before = snapshot(r.wtf);
  auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
  ASSERT_TRUE(done) << done.error().text;
  set_link_checked_hook([&](std::string_view) {
    if (!fs::is_symlink(r.saved)) r.link_to(r.outside);
  });
  auto undone = undo_settings(r.place(), done->undo_id);
  set_link_checked_hook({});
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().text, FourFiles::dest(4) + linked);
  EXPECT_TRUE(snapshot(r.outside).empty());
  r.unlink_back();
  undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  EXPECT_EQ(snapshot(r.wtf), before);
}

// The account's SavedVariables folder is a link while the restore reads the first file's folder,
// and a folder again right after: that file is left out as behind a link, never recorded as
// missing (its undo would remove the user's file), and the undo puts back everything else.
TEST(RestoreLinks, AFileReadThroughALinkSwappedBackIsNeverMissing) {
  struct Reset {
    ~Reset() { fsx::set_folder_opened_hook({}); }
  } reset;
  FourFiles r;
  const auto before = snapshot(r.wtf);
  int step = 0;
  fsx::set_folder_opened_hook([&](const fs::path& shown) {
    if (step == 0 && shown == r.saved.parent_path()) {
      r.link_to(r.outside);
      step = 1;
    } else if (step == 1 && shown == r.saved) {
      r.unlink_back();
      step = 2;
    }
  });
  auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
  fsx::set_folder_opened_hook({});
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(step, 2);
  EXPECT_EQ(done->links, Texts{FourFiles::dest(1)});
  EXPECT_EQ(done->written, (Texts{FourFiles::dest(2), FourFiles::dest(3), FourFiles::dest(4)}));
  EXPECT_EQ(read_file(r.saved / FourFiles::name(1)), before.at("Account/B/SavedVariables/" + FourFiles::name(1)));
  auto undone = undo_settings(r.place(), done->undo_id);
  ASSERT_TRUE(undone) << undone.error().text;
  EXPECT_EQ(snapshot(r.wtf), before);
}

// A link swapped in right after a file was renamed into place: the rollback knows that file was
// written, cannot reach it, and says so instead of "Everything was put back".
TEST(RestoreLinks, ALinkAfterTheRenameKeepsTheRecordOpen) {
  struct Reset {
    ~Reset() { swap::set_crash_hook({}); }
  } reset;
  FourFiles r;
  const auto before = snapshot(r.wtf);
  swap::set_crash_hook([&](std::string_view point) {
    if (point == "renamed" && !fs::is_symlink(r.saved)) r.link_to(r.moved);
  });
  auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
  swap::set_crash_hook({});
  ASSERT_FALSE(done);
  const std::string id = backup_stamp(r.place().clock);
  const std::string linked = " is a link or lies in a linked folder";
  EXPECT_EQ(done.error().text, "restore stopped: " + FourFiles::dest(1) + linked +
                                   ". Putting it back failed too: " + FourFiles::dest(1) + linked +
                                   ". Undo id: " + id);
  r.expect_open_record_undoes(id, before);
}

// A link at the program's own staged name, to a file outside WTF or to nothing, is removed itself
// and never followed: a restore and an undo write as if it were not there, the start's clean-up
// removes it, and the file it leads to keeps its bytes.
TEST(RestoreLinks, ALinkAtTheStagedNameIsRemovedNotFollowed) {
  HookReset reset;
  struct Case {
    const char* name;
    const char* target;  // below the outside folder
  };
  const Case cases[] = {{"a link to a file outside WTF", "thesis.txt"}, {"a dangling link", "gone.lua"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FourFiles r;
    write_file(r.outside / "thesis.txt", "my thesis");
    const auto outside_before = snapshot(r.outside);
    const auto before = snapshot(r.wtf);
    const fs::path staged = r.saved / "DuvuredErovo_0001.zvt-restore-tmp";
    const auto put_link = [&] { fs::create_symlink(r.outside / c.target, staged); };
    const auto no_link = [&] { return !fs::exists(fs::symlink_status(staged)); };

    // Before a restore, with no record yet to clean up after: the staging removes it.
    put_link();
    auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(done->written.size(), 4u);
    EXPECT_EQ(read_file(r.saved / FourFiles::name(1)), "ZozirDB = { restored = 1 }\n");
    EXPECT_TRUE(no_link());
    auto undone = undo_settings(r.place(), done->undo_id);
    ASSERT_TRUE(undone) << undone.error().text;
    EXPECT_EQ(snapshot(r.wtf), before);

    // After a restore: the undo's own clean-up removes one there before it starts, and the
    // staging one that appears after the undo's link check.
    for (const bool after_the_check : {false, true}) {
      SCOPED_TRACE(after_the_check ? "after the undo's link check" : "before the undo");
      done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
      ASSERT_TRUE(done) << done.error().text;
      if (after_the_check) {
        set_link_checked_hook([&](std::string_view dest) {
          if (dest == FourFiles::dest(1)) put_link();
        });
      } else {
        put_link();
      }
      undone = undo_settings(r.place(), done->undo_id);
      set_link_checked_hook({});
      ASSERT_TRUE(undone) << undone.error().text;
      EXPECT_EQ(snapshot(r.wtf), before);
    }

    // The start's clean-up.
    put_link();
    remove_staged_leftovers(r.wtf, r.data);
    EXPECT_TRUE(no_link());
    EXPECT_EQ(snapshot(r.outside), outside_before);
  }
}

// Rows left out because of a link are named in the result, once each and in plan order, also when
// the link appeared after the preview.
TEST(RestoreLinks, RowsNotWrittenBecauseOfALinkAreNamed) {
  FourFiles r;
  auto preview = preview_restore(r.wtf, r.place().probe, r.zip, r.onto_b);
  ASSERT_TRUE(preview);
  for (const auto& row : preview->items) EXPECT_EQ(row.action, "replace");
  r.link_to(r.outside);
  auto done = restore_settings(r.place(), r.zip.string(), r.onto_b, true);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(done->written.empty());
  EXPECT_EQ(done->unchanged, 0u);
  EXPECT_EQ(done->links, (Texts{FourFiles::dest(1), FourFiles::dest(2), FourFiles::dest(3), FourFiles::dest(4)}));
  EXPECT_TRUE(snapshot(r.outside).empty());

  // Two backup accounts onto one linked destination: named once.
  restore_fixture::SharedDestinations shared;
  fs::remove_all(shared.wtf / "Account/B/SavedVariables");
  fs::create_symlink(shared.tmp / "elsewhere", shared.wtf / "Account/B/SavedVariables");
  auto twice = restore_settings(shared.place(), shared.zip.string(), shared.both_onto_b, true);
  ASSERT_TRUE(twice) << twice.error().text;
  Texts expected;
  for (int i = 0; i < restore_fixture::SharedDestinations::files; ++i) {
    expected.push_back("Account/B/SavedVariables/" + restore_fixture::SharedDestinations::name(i));
  }
  EXPECT_EQ(twice->links, expected);
}

// A restore whose record would be larger than the undo can read is refused before anything in WTF
// is written; the copies stay, without a record.
TEST(RestoreLinks, RecordTooLargeToUndoWritesNothing) {
  restore_fixture::Restore r;
  std::vector<backup_zip::File> zipped;
  for (int i = 0; i < 17'500; ++i) {
    zipped.push_back(backup_zip::character_ui_file("ACC", "Realm", "Hero",
                                                   "SavedVariables/DuvuredErovo_" + std::to_string(10'000 + i) + ".lua",
                                                   "x"));
  }
  r.backup(zipped);
  const std::string a(251, 'a'), b(251, 'b'), c(251, 'c');
  const Mapping onto_long{{}, {{"ACC/Realm/Hero", a + "/" + b + "/" + c}}};
  const auto before = snapshot(r.wtf);
  auto done = restore_settings(r.place(), r.zip.string(), onto_long, true);
  ASSERT_FALSE(done);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(done.error().text, m,
                               std::regex("restore too large to undo: its record would take ([0-9]+) bytes, at most "
                                          "16777216 can be read\\. Nothing was written\\.")))
      << done.error().text;
  EXPECT_GT(std::stoull(m[1]), 16777216u);
  EXPECT_EQ(snapshot(r.wtf), before);
  EXPECT_FALSE(fs::exists(r.record(backup_stamp(r.place().clock)) / "undo.json"));
}

// A Config.wtf larger than any the game writes is still merged line by line: every line but the
// backup's keeps its bytes, and the preview's size is the written file's.
TEST(RestoreLinks, HugeConfigWtfKeepsEveryOtherLine) {
  restore_fixture::Restore r;
  const std::string head = "SET accountName \"me\"\r\nSET blob \"";
  const std::string tail = "\"\r\nSET uiScale \"1.0\"\r\nSET gxResolution \"1920x1080\"\r\n";
  const std::string blob((65u << 20), 'q');
  write_file(r.wtf / "Config.wtf", head + blob + tail);
  r.backup({backup_zip::config_file("SET uiScale \"0.8\"\n")});
  const std::string expected =
      head + blob + "\"\r\nSET uiScale \"0.8\"\r\nSET gxResolution \"1920x1080\"\r\n";

  auto preview = preview_restore(r.wtf, r.place().probe, r.zip, {});
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->items.size(), 1u);
  EXPECT_EQ(preview->items[0].action, "merge");
  EXPECT_EQ(preview->items[0].size, expected.size());

  auto done = restore_settings(r.place(), r.zip.string(), {}, true);
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(done->written, Texts{"Config.wtf"});
  EXPECT_TRUE(read_file(r.wtf / "Config.wtf") == expected);
}

}  // namespace
