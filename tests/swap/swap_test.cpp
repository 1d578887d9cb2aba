#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/guide_tree.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using guide_testing::InstallTree;
using guide_testing::snapshot;
using testing_support::read_file;
using testing_support::write_file;

std::vector<std::string> guide_folders_in(const fs::path& folder) { return snapshot(folder).present; }

TEST(Swap, MovesAllFourOutAndTheBuildIn) {
  InstallTree tree;
  guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
  write_file(tree.addons / "OtherAddon" / "OtherAddon.toc", "## Version: 3\n");
  const auto staging = swap::staging_dir(tree.addons);
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(staging->parent_path(), tree.addons / ".RevodizUriveZizivar-staging");
  const std::vector<std::string> build = {"DuvuredErovo", "DuvuredErovo_Nav"};
  guide_testing::write_guide(*staging / "new", build, "2.0");
  const auto staged = snapshot(*staging / "new");

  auto swapped = swap::swap_folders(tree.ctx(), *staging, build);
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text;

  EXPECT_EQ(snapshot(tree.addons), staged);
  EXPECT_TRUE(fs::exists(tree.addons / "OtherAddon" / "OtherAddon.toc"));
  EXPECT_EQ(guide_folders_in(*staging / "old"), guide_testing::all_folders());
  auto journal = swap::read_journal(read_file(tree.data / "journal.json"));
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->staging, staging->string());
  EXPECT_EQ(journal->moved_out, guide_testing::all_folders());
  EXPECT_EQ(journal->moved_in, build);
  EXPECT_TRUE(journal->done);
  EXPECT_FALSE(journal->moving.has_value());
  EXPECT_TRUE(paths::toc_versions_match(tree.addons, build, "2.0"));

  // A finished journal only needs its clean-up: no message.
  auto recovered = swap::recover_install(tree.ctx());
  ASSERT_TRUE(recovered.has_value());
  EXPECT_FALSE(recovered->has_value());
  EXPECT_FALSE(fs::exists(*staging));
  EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
  EXPECT_EQ(snapshot(tree.addons), staged);
}

TEST(Swap, GameStartedMidwayIsUndoneOnceItCloses) {
  InstallTree tree;
  guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
  const auto before = snapshot(tree.addons);
  const auto staging = *swap::staging_dir(tree.addons);
  guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");

  tree.running_from_call = 2;  // closed for the first move-out, running from then on
  auto swapped = swap::swap_folders(tree.ctx(), staging, {"DuvuredErovo"});
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().text,
            "World of Warcraft is running (Wow.exe). Close the game yourself, then try again. The Manager never closes it.");
  const std::string journal = read_file(tree.data / "journal.json");
  ASSERT_TRUE(swap::read_journal(journal).has_value());
  EXPECT_FALSE(swap::read_journal(journal)->done);
  EXPECT_TRUE(fs::exists(staging / "old" / "DuvuredErovo"));

  // A recovery while the game still runs leaves everything alone.
  auto refused = swap::recover_install(tree.ctx());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "World of Warcraft is running (Wow.exe). Close the game yourself, then try again. The Manager never closes it.");
  EXPECT_EQ(read_file(tree.data / "journal.json"), journal);
  EXPECT_TRUE(fs::exists(staging / "old" / "DuvuredErovo"));

  tree.running_from_call = 0;
  auto recovered = swap::recover_install(tree.ctx());
  ASSERT_TRUE(recovered.has_value());
  EXPECT_TRUE(recovered->has_value());
  EXPECT_EQ(snapshot(tree.addons), before);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
}

TEST(Swap, FailedRenameInIsRecoveredAndReported) {
  InstallTree tree;
  guide_testing::write_guide(tree.addons, {"DuvuredErovo", "DuvuredErovo_Nav_EK"}, "1.0");
  const auto before = snapshot(tree.addons);
  const auto staging = *swap::staging_dir(tree.addons);
  // The second folder is not staged, so its rename into the AddOns folder fails.
  guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");

  auto swapped = swap::swap_folders(tree.ctx(), staging, {"DuvuredErovo", "DuvuredErovo_Nav"});
  ASSERT_FALSE(swapped.has_value());
  EXPECT_TRUE(swapped.error().text.starts_with("file error: ")) << swapped.error().text;
  EXPECT_EQ(snapshot(tree.addons), before);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
}

TEST(Swap, RefusesBeforeChangingAnything) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    bool foreign_addons;
    const char* text;
  };
  const Case cases[] = {
      {"not_a_guide_folder", {"../Elsewhere"}, false, "not one of the guide's folders: ../Elsewhere"},
      {"addons_not_interface_addons", {"DuvuredErovo"}, true, "cannot install here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    if (c.foreign_addons) {
      tree.addons = tree.tmp / "Mods";
      fs::create_directories(tree.addons);
    }
    guide_testing::write_guide(tree.addons, {"DuvuredErovo"}, "1.0");
    const auto before = snapshot(tree.addons);
    const auto staging = *swap::staging_dir(tree.addons);
    guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");
    auto swapped = swap::swap_folders(tree.ctx(), staging, c.folders);
    ASSERT_FALSE(swapped.has_value());
    EXPECT_NE(swapped.error().text.find(c.text), std::string::npos)
        << swapped.error().text;
    EXPECT_EQ(snapshot(tree.addons), before);
    EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
  }
}

// A journal written by hand into the data folder, with its staging folder and "old" contents.
struct Interrupted {
  InstallTree tree;
  fs::path staging = tree.addons / ".RevodizUriveZizivar-staging" / "20261214-101500123";

  void write_journal(const std::string& staging_text, const std::string& moved_out, const std::string& moved_in,
                     bool done = false) {
    write_file(tree.data / "journal.json",
               fmt::format(R"({{"stamp":"20261214-101500123","staging":"{}","moved_out":{},"moved_in":{},"done":{}}})",
                           staging_text, moved_out, moved_in, done));
  }
};

TEST(Recover, UndoesWhatTheJournalRecords) {
  const std::string message = fmt::format(swap::msg::recovered, "20261214-101500123");
  {
    SCOPED_TRACE("first_install");
    Interrupted s;
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "2.0");
    fs::create_directories(s.staging / "new");
    s.write_journal(s.staging.string(), "[]", R"(["DuvuredErovo"])");
    auto recovered = swap::recover_install(s.tree.ctx());
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->value_or(""), message);
    EXPECT_TRUE(guide_testing::snapshot(s.tree.addons).present.empty());
    EXPECT_FALSE(fs::exists(s.staging));
    EXPECT_FALSE(fs::exists(s.tree.data / "journal.json"));
  }
  {
    // A crash between a rename into "old" and its record, in a journal without the announced move.
    SCOPED_TRACE("unrecorded_folder_in_old");
    Interrupted s;
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "1.0");
    guide_testing::write_guide(s.staging / "old", {"DuvuredErovo_Nav"}, "1.0");
    const auto expected = [&] {
      InstallTree t;
      guide_testing::write_guide(t.addons, {"DuvuredErovo", "DuvuredErovo_Nav"}, "1.0");
      return snapshot(t.addons);
    }();
    fs::rename(s.tree.addons / "DuvuredErovo", s.staging / "old" / "DuvuredErovo");
    s.write_journal(s.staging.string(), R"(["DuvuredErovo"])", "[]");
    auto recovered = swap::recover_install(s.tree.ctx());
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->value_or(""), message);
    EXPECT_EQ(snapshot(s.tree.addons), expected);
    EXPECT_FALSE(fs::exists(s.staging));
  }
  {
    // The configured AddOns folder changed since the crash: the journal's own folder is mended.
    SCOPED_TRACE("journal_of_another_addons_folder");
    Interrupted s;
    InstallTree other;
    fs::create_directories(s.staging / "old");
    guide_testing::write_guide(s.staging / "old", {"DuvuredErovo"}, "1.0");
    s.write_journal(s.staging.string(), R"(["DuvuredErovo"])", "[]");
    auto recovered = swap::recover_install(paths::InstallContext{other.addons, s.tree.data, [] {
                                                                      return paths::GameStatus{};
                                                                    }, 5});
    ASSERT_TRUE(recovered.has_value());
    EXPECT_EQ(recovered->value_or(""), message);
    EXPECT_EQ(snapshot(s.tree.addons).present, std::vector<std::string>{"DuvuredErovo"});
    EXPECT_TRUE(snapshot(other.addons).present.empty());
  }
}

TEST(Recover, LeavesUntrustedJournalsAlone) {
  struct Case {
    const char* name;
    std::string staging;  // relative to the temporary folder unless absolute
    const char* moved_in;
  };
  const std::string root = "World of Warcraft/_retail_/Interface/AddOns/.RevodizUriveZizivar-staging/";
  const Case cases[] = {
      {"not_json", "", ""},
      {"moved_in_climbs_out", root + "20261214-101500123", R"(["../.."])"},
      {"moved_in_not_a_guide_folder", root + "20261214-101500123", R"(["Victim"])"},
      {"staging_is_a_home_folder", "Victim", R"([])"},
      {"staging_below_staging_folder", root + "20261214-101500123/new", R"([])"},
      {"staging_climbs_out", root + "../../../../../Victim", R"([])"},
      {"staging_root_misnamed", "World of Warcraft/_retail_/Interface/AddOns/Victim/x", R"([])"},
      {"addons_not_under_interface", "Victim/AddOns/.RevodizUriveZizivar-staging/x", R"([])"},
      {"staging_folder_missing", root + "20261214-999999999", R"([])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Interrupted s;
    fs::create_directories(s.staging / "old");
    write_file(s.tree.tmp / "Victim" / "AddOns" / ".RevodizUriveZizivar-staging" / "x" / "keep.txt", "keep");
    write_file(s.tree.addons / "Victim" / "x" / "keep.txt", "keep");
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "1.0");
    if (std::string(c.name) == "not_json") {
      write_file(s.tree.data / "journal.json", "not a journal");
    } else {
      s.write_journal((s.tree.tmp / c.staging).string(), "[]", c.moved_in);
    }
    const std::string journal = read_file(s.tree.data / "journal.json");
    const auto before = snapshot(s.tree.addons);

    auto recovered = swap::recover_install(s.tree.ctx());
    EXPECT_TRUE(recovered && !recovered->has_value());
    EXPECT_EQ(read_file(s.tree.data / "journal.json"), journal);
    EXPECT_EQ(snapshot(s.tree.addons), before);
    EXPECT_TRUE(fs::exists(s.staging));
    EXPECT_TRUE(fs::exists(s.tree.tmp / "Victim" / "AddOns" / ".RevodizUriveZizivar-staging" / "x" / "keep.txt"));
    EXPECT_TRUE(fs::exists(s.tree.addons / "Victim" / "x" / "keep.txt"));
  }
}

TEST(Swap, StagingFoldersAreClaimedOnce) {
  InstallTree tree;
  swap::set_install_clock([] { return timefmt::TimePoint(std::chrono::milliseconds(1'781'000'000'123)); });
  const auto first = swap::staging_dir(tree.addons);
  const auto second = swap::staging_dir(tree.addons);
  swap::set_install_clock({});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->filename().string(), first->filename().string() + "-2");

  // A failed step drops the staging folder; a success keeps it.
  auto kept = swap::drop_staging_on_error(std::expected<int, Error>(1), *first);
  EXPECT_TRUE(kept && fs::exists(*first));
  auto dropped = swap::drop_staging_on_error(
      std::expected<int, Error>(std::unexpected(Error{"x"})), *first);
  EXPECT_FALSE(dropped.has_value());
  EXPECT_FALSE(fs::exists(*first));
}

}  // namespace
