// Ends a swap, a rollback and a recovery at each crash point in a child process and proves that a
// recovery afterwards leaves exactly the previous folders (or, once the swap is done, the new
// ones), with no journal and no staging folder left.

#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "install/backup.h"
#include "support/crash_points.h"
#include "support/guide_tree.h"
#include "swap/hooks.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using guide_testing::InstallTree;
using guide_testing::Snapshot;
using guide_testing::snapshot;

// Runs `work` in a child that ends itself at the k-th crash point of the install road.
std::optional<std::string> run_until_crash(int k, const std::function<bool()>& work) {
  return testing_support::run_until_crash(k, swap::set_crash_hook, work);
}

// The state after a crash and a recovery, against what was installed before and after.
void expect_recovered(InstallTree& tree, const Snapshot& before, const Snapshot& after, bool past_done) {
  auto recovered = swap::recover_install(tree.ctx());
  ASSERT_TRUE(recovered.has_value()) << recovered.error().text;
  EXPECT_EQ(snapshot(tree.addons), past_done ? after : before);
  EXPECT_EQ(recovered->has_value(), !past_done);
  if (*recovered) {
    EXPECT_EQ(**recovered, fmt::format(swap::msg::recovered, swap::stamp_now()));
  }
  EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
  EXPECT_EQ(guide_testing::entries_in(swap::staging_root(tree.addons)), 0u);
}

// A previous install of all four folders at 1.0 and a staged build of two folders at 2.0.
struct StagedSwap {
  InstallTree tree;
  fs::path staging;
  std::vector<std::string> build = {"DuvuredErovo", "DuvuredErovo_Nav_EK"};
  Snapshot before;
  Snapshot after;

  StagedSwap() {
    guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
    staging = *swap::staging_dir(tree.addons);
    guide_testing::write_guide(staging / "new", build, "2.0");
    before = snapshot(tree.addons);
    after = snapshot(staging / "new");
  }

  bool swap() { return swap::swap_folders(tree.ctx(), staging, build).has_value(); }
};

TEST(Crash, SwapRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  int points = 0;
  for (int k = 1;; ++k) {
    StagedSwap s;
    const auto point = run_until_crash(k, [&] { return s.swap(); });
    if (!point) break;
    SCOPED_TRACE(fmt::format("crash {} at {}", k, *point));
    ++points;
    expect_recovered(s.tree, s.before, s.after, *point == "journal: done");
  }
  // Start, four moves out and two in (announce, rename, record each), done.
  EXPECT_EQ(points, 1 + 6 * 3 + 1);
}

TEST(Crash, RollbackRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  int points = 0;
  for (int k = 1;; ++k) {
    InstallTree tree;
    guide_testing::write_guide_folder(tree.addons, "DuvuredErovo", "0.9");
    auto backup = install::make_backup(tree.ctx());
    ASSERT_TRUE(backup && *backup);
    const Snapshot restored = snapshot(tree.addons);
    fs::remove_all(tree.addons / "DuvuredErovo");
    guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
    const Snapshot before = snapshot(tree.addons);

    const auto point = run_until_crash(k, [&] { return install::restore_backup(tree.ctx(), (*backup)->id).has_value(); });
    if (!point) {
      EXPECT_EQ(snapshot(tree.addons), restored);
      break;
    }
    SCOPED_TRACE(fmt::format("crash {} at {}", k, *point));
    ++points;
    expect_recovered(tree, before, restored, *point == "journal: done" || *point == "staging removed");
  }
  EXPECT_EQ(points, 1 + 5 * 3 + 1 + 1);
}

// A recovery cut short must leave a journal from which the next recovery still finishes the work,
// also when a folder it moved back has the name of one it had removed.
TEST(Crash, RecoveryCutShortRecoversAgain) {
  testing_support::CrashEnv env(swap::set_install_clock);
  for (int k = 1;; ++k) {
    bool swap_crashed = false;
    for (int j = 1;; ++j) {
      StagedSwap s;
      const auto point = run_until_crash(k, [&] { return s.swap(); });
      if (!point) break;
      swap_crashed = true;
      if (*point == "journal: done") break;
      const auto recovery_point =
          run_until_crash(j, [&] { return swap::recover_install(s.tree.ctx()).has_value(); });
      SCOPED_TRACE(fmt::format("swap crash {} at {}, recovery crash {} at {}", k, *point, j,
                               recovery_point.value_or("none")));
      if (!recovery_point) {
        EXPECT_EQ(snapshot(s.tree.addons), s.before);
        break;
      }
      expect_recovered(s.tree, s.before, s.after, false);
    }
    if (!swap_crashed) break;
  }
}

}  // namespace
