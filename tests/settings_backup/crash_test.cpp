// Ends a settings restore, its rollback and an undo at each crash point in a child process and
// proves that after the next start every file in WTF is wholly old or wholly new, no staged file
// is left, and the record still open undoes to exactly the files from before the restore.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "restore_fixture.h"
#include "settings_backup/create.h"
#include "settings_backup/leftovers.h"
#include "settings_backup/restore.h"
#include "settings_backup/undo.h"
#include "support/crash_points.h"
#include "swap/hooks.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_backup;
using Snapshot = std::map<std::string, std::string>;

std::optional<std::string> run_until_crash(int k, const std::function<bool()>& work) {
  return testing_support::run_until_crash(k, swap::set_crash_hook, work);
}

// The shared destinations (two backup accounts onto one), a layout file in folders that do not
// exist yet, and Config.wtf merged.
struct CrashTree : restore_fixture::SharedDestinations {
  const std::string layout_dest = "Account/B/Realm/Hero/layout-local.txt";
  Mapping mapping = both_onto_b;
  Snapshot before;
  Snapshot after;  // after a whole restore

  CrashTree() {
    zipped.push_back(backup_zip::character_ui_file("A1", "Realm", "Hero", "layout-local.txt", "Version: 2\n"));
    zipped.push_back(backup_zip::config_file("SET uiScale \"0.8\"\n"));
    backup(zipped);
    mapping.characters["A1/Realm/Hero"] = "B/Realm/Hero";
    restore_fixture::write_file(wtf / "Config.wtf", restore_fixture::config_here);
    before = restore_fixture::snapshot(wtf);
  }

  std::string id() { return backup_stamp(place().clock); }
  bool restore() { return restore_settings(place(), zip.string(), mapping, true).has_value(); }
  bool undo() { return undo_settings(place(), id()).has_value(); }

  // What a restore run to its end leaves, in a tree of its own.
  static Snapshot restored() {
    CrashTree t;
    EXPECT_TRUE(t.restore());
    return restore_fixture::snapshot(t.wtf);
  }
};

// Each file holds the bytes it had before or the bytes one of the restore's writes gives it, and
// nothing is staged.
void expect_whole(const Snapshot& now, const CrashTree& t, const Snapshot& restored) {
  for (const auto& [rel, bytes] : now) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(rel.ends_with(".zvt-restore-tmp"));
    bool whole = (t.before.contains(rel) && t.before.at(rel) == bytes) ||
                 (restored.contains(rel) && restored.at(rel) == bytes);
    for (int i = 0; i < CrashTree::files; ++i) {
      // A1's bytes, which the A2 write replaces later.
      whole = whole || (rel == "Account/B/SavedVariables/" + CrashTree::name(i) &&
                        bytes == "ZozirDB = { from = \"A1\", n = " + std::to_string(i) + " }\n");
    }
    EXPECT_TRUE(whole) << bytes;
  }
}

// The next start, then the undo of a record still open; the files from before come back exactly.
void expect_recovered(CrashTree& t, const Snapshot& restored) {
  remove_staged_leftovers(t.wtf, t.data);
  expect_whole(restore_fixture::snapshot(t.wtf), t, restored);
  auto record = read_undo_manifest(t.record(t.id()));
  if (record && !record->undone) {
    auto undone = undo_settings(t.place(), t.id());
    ASSERT_TRUE(undone) << undone.error().text;
  }
  EXPECT_EQ(restore_fixture::snapshot(t.wtf), t.before);
}

TEST(Crash, RestoreRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  const Snapshot restored = CrashTree::restored();
  std::map<std::string, int> points;
  for (int k = 1;; ++k) {
    CrashTree t;
    const auto point = run_until_crash(k, [&] { return t.restore(); });
    if (!point) break;
    SCOPED_TRACE(fmt::format("crash {} at {}", k, *point));
    ++points[*point];
    expect_recovered(t, restored);
  }
  // Three files exist before, each copied for both of its items; twelve shared writes, the layout
  // file and Config.wtf.
  EXPECT_EQ(points, (std::map<std::string, int>{{"undo copy", 7}, {"undo record", 1}, {"staged", 14}, {"renamed", 14}}));
}

TEST(Crash, UndoRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  const Snapshot restored = CrashTree::restored();
  std::map<std::string, int> points;
  for (int k = 1;; ++k) {
    CrashTree t;
    ASSERT_TRUE(t.restore());
    const auto point = run_until_crash(k, [&] { return t.undo(); });
    if (!point) {
      EXPECT_EQ(restore_fixture::snapshot(t.wtf), t.before);
      break;
    }
    SCOPED_TRACE(fmt::format("crash {} at {}", k, *point));
    ++points[*point];
    expect_recovered(t, restored);
  }
  // Four files put back from their copies; seven removals: the three shared files the restore
  // created, once for each of their items, and the layout file.
  EXPECT_EQ(points, (std::map<std::string, int>{{"undo: staged", 4}, {"undo: put back", 11}, {"undo: record", 1}}));
}

// A write that fails (a folder where the layout file goes) rolls the restore back; a crash in the
// restore or in its rollback is recovered all the same.
TEST(Crash, RollbackRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  const Snapshot restored = CrashTree::restored();
  int points = 0;
  for (int k = 1;; ++k) {
    CrashTree t;
    fs::create_directories(t.wtf / t.layout_dest / "inside");
    const auto point = run_until_crash(k, [&] { return !t.restore() && read_undo_manifest(t.record(t.id()))->undone; });
    if (!point) {
      EXPECT_EQ(restore_fixture::snapshot(t.wtf), t.before);
      break;
    }
    SCOPED_TRACE(fmt::format("crash {} at {}", k, *point));
    ++points;
    expect_recovered(t, restored);
    EXPECT_TRUE(fs::is_directory(t.wtf / t.layout_dest / "inside"));
  }
  EXPECT_GT(points, 20);
}

}  // namespace
