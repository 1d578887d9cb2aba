/*
 * Tests the rollback command body and its report JSON. The body refuses in a fixed order, and the
 * report keeps its record's field order with empty optionals written as null.
 */
#include "commands/rollback.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/update.h"
#include "paths/game.h"
#include "paths/paths.h"
#include "support/guide_tree.h"
#include "util/json_write.h"

namespace {

using guide_testing::InstallTree;
using testing_support::write_file;

// Empty on success, otherwise the refusal's text.
std::string rollback_error(const std::string& id) {
  auto r = commands::rollback_body(id);
  return r ? std::string() : r.error().text;
}

TEST(Rollback, BodyTakesTheLockAndBuildsItsContext) {
  InstallTree tree;
  // Data and home point at the temp tree and Wine at a missing folder, so with no settings the
  // missing AddOns folder is reported first.
  testing_support::EnvGuard data_home("XDG_DATA_HOME", tree.tmp.path().c_str());
  testing_support::EnvGuard home("HOME", tree.tmp.path().c_str());
  testing_support::EnvGuard prefix("WINEPREFIX", (tree.tmp / "no-wine").c_str());
  EXPECT_EQ(rollback_error("x"), "AddOns folder not found. Choose it on the Install tab.");
  write_file(paths::data_dir() / "settings.json", OrderedJson{{"addonsPath", tree.addons.string()}}.dump());
  EXPECT_EQ(rollback_error(".."), "bad backup id");
  {
    auto guard = paths::busy_lock().try_take();
    ASSERT_TRUE(guard.has_value());
    // With the lock held even the bad id ".." is refused as busy, so the lock is checked before
    // the id.
    EXPECT_EQ(rollback_error(".."), "an update is already running");
  }
}

TEST(Rollback, ReportJsonInFieldOrder) {
  install::UpdateReport report{"0.9", "1.0", "20261214-101500123-1.0", 3, {"Restored backup x."}};
  EXPECT_EQ(jsonw::compact(commands::update_report_json(report)),
            R"({"version":"0.9","previous":"1.0","backup":"20261214-101500123-1.0","files":3,"steps":["Restored backup x."]})");
  // Emptied optionals come out as null, not as missing keys.
  report.previous.reset();
  report.backup.reset();
  EXPECT_EQ(jsonw::compact(commands::update_report_json(report)),
            R"({"version":"0.9","previous":null,"backup":null,"files":3,"steps":["Restored backup x."]})");
}

}  // namespace
