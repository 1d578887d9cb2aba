// Ends a pack install's swap and a recovery at each crash point in a child process and proves
// that a recovery afterwards leaves the previous pack folder whole, or (once the install is
// finished) the new one, never neither, with no journal and no staging folder left.

#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pack/install.h"
#include "pack/journal.h"
#include "pack_fixture.h"
#include "support/crash_points.h"
#include "swap/hooks.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using pack_testing::contents;
using pack_testing::PackTree;

// Runs `work` in a child that ends itself at the k-th crash point of the install road.
std::optional<std::string> run_until_crash(int k, const std::function<bool()>& work) {
  return testing_support::run_until_crash(k, swap::set_crash_hook, work);
}

// An installed 1.0 (none for a first install) and a staged 2.0, ready to be committed.
struct StagedInstall {
  PackTree tree;
  std::string archive_bytes = pack_testing::pack_zip("2.0");
  manifest::PackEntry entry = pack_testing::pack_entry("2.0", archive_bytes);
  pack::StagedPack staged;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after = pack_testing::pack_files("2.0");

  explicit StagedInstall(bool first_install) {
    if (!first_install) pack_testing::write_pack_folder(tree.folder, "1.0");
    before = contents(tree.folder);
    const fs::path archive = tree.data / "downloads" / "pack-maps-2.0.zip";
    testing_support::write_file(archive, archive_bytes);
    auto s = pack::stage_pack(tree.ctx(), entry, archive);
    EXPECT_TRUE(s.has_value()) << s.error().text;
    if (s) staged = *s;
  }

  bool commit() { return pack::commit_pack(tree.ctx(), entry, staged).has_value(); }

  void expect_recovered(bool past_done) {
    auto recovered = pack::recover_pack_install(tree.ctx());
    ASSERT_TRUE(recovered.has_value()) << recovered.error().text;
    EXPECT_EQ(contents(tree.folder), past_done ? after : before);
    EXPECT_EQ(recovered->has_value(), !past_done);
    if (*recovered) {
      EXPECT_EQ(**recovered,
                fmt::format("A map art install from {} did not finish; the previous folder was put back.",
                            swap::stamp_now()));
    }
    EXPECT_FALSE(fs::exists(tree.data / "pack-journal.json"));
    EXPECT_EQ(pack_testing::entries_in(swap::staging_root(tree.addons)), 0u);
  }
};

TEST(PackCrash, CommitRecoversFromEveryPoint) {
  testing_support::CrashEnv env(swap::set_install_clock);
  for (const bool first_install : {false, true}) {
    int points = 0;
    for (int k = 1;; ++k) {
      StagedInstall s(first_install);
      const auto point = run_until_crash(k, [&] { return s.commit(); });
      if (!point) {
        EXPECT_EQ(contents(s.tree.folder), s.after);
        break;
      }
      SCOPED_TRACE(fmt::format("{}crash {} at {}", first_install ? "first install, " : "", k, *point));
      ++points;
      s.expect_recovered(*point == "journal: done");
    }
    // Start, the announced and recorded rename of the old folder (unless none), the same for the
    // new folder, the receipt, done.
    EXPECT_EQ(points, first_install ? 1 + 3 + 1 + 1 : 1 + 3 + 3 + 1 + 1);
  }
}

// A recovery cut short must leave a journal from which the next recovery still ends with the
// previous folder whole, also when the folder it moved back has the new folder's name.
TEST(PackCrash, RecoveryCutShortRecoversAgain) {
  testing_support::CrashEnv env(swap::set_install_clock);
  for (int k = 1;; ++k) {
    bool commit_crashed = false;
    for (int j = 1;; ++j) {
      StagedInstall s(false);
      const auto point = run_until_crash(k, [&] { return s.commit(); });
      if (!point) break;
      commit_crashed = true;
      if (*point == "journal: done") break;
      const auto recovery_point =
          run_until_crash(j, [&] { return pack::recover_pack_install(s.tree.ctx()).has_value(); });
      SCOPED_TRACE(fmt::format("commit crash {} at {}, recovery crash {} at {}", k, *point, j,
                               recovery_point.value_or("none")));
      if (!recovery_point) {
        EXPECT_EQ(contents(s.tree.folder), s.before);
        break;
      }
      auto recovered = pack::recover_pack_install(s.tree.ctx());
      ASSERT_TRUE(recovered.has_value()) << recovered.error().text;
      EXPECT_EQ(contents(s.tree.folder), s.before);
      EXPECT_FALSE(fs::exists(s.tree.data / "pack-journal.json"));
      EXPECT_EQ(pack_testing::entries_in(swap::staging_root(s.tree.addons)), 0u);
    }
    if (!commit_crashed) break;
  }
}

}  // namespace
