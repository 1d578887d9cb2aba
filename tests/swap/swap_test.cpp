/*
 * Exercises swap_folders, recover_install, staging_dir, check_place and discard_staging on
 * temporary install trees. A swap moves the guide's folders out of AddOns into the staging
 * folder's "old", moves the build in from "new", and records its steps in journal.json in the data
 * folder. recover_install later reads that journal and either clears up a finished swap or moves
 * folders back, then removes the staging folder and the journal. Most tests compare AddOns with
 * snapshots taken beforehand, and the refusal cases check that nothing changed at all. Interrupted
 * writes journals by hand to set up a swap cut short.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "support/addons_places.h"
#include "support/guide_tree.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using guide_testing::InstallTree;
using guide_testing::snapshot;
using testing_support::read_file;
using testing_support::write_file;

// Keeps only the folder names that snapshot lists as present.
std::vector<std::string> guide_folders_in(const fs::path& folder) { return snapshot(folder).present; }

// Every file below a folder, relative, with its content.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // If the folder cannot be opened, ec is set and the map stays empty. Only regular files are
  // recorded, keyed by their path relative to folder, so empty folders never show up in a
  // comparison.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = read_file(it->path());
  }
  return out;
}

TEST(Swap, MovesAllFourOutAndTheBuildIn) {
  InstallTree tree;
  guide_testing::write_guide(tree.addons, guide_testing::all_folders(), "1.0");
  write_file(tree.addons / "OtherAddon" / "OtherAddon.toc", "## Version: 3\n");
  // staging_dir claims a fresh folder below a fixed staging root inside AddOns; the next line
  // checks that root's name.
  const auto staging = swap::staging_dir(tree.addons);
  ASSERT_TRUE(staging.has_value());
  EXPECT_EQ(staging->parent_path(), tree.addons / ".RevodizUriveZizivar-staging");
  const std::vector<std::string> build = {"DuvuredErovo", "DuvuredErovo_Nav"};
  // The build is written under "new" in the staging folder, and its snapshot is what AddOns must
  // equal after the swap.
  guide_testing::write_guide(*staging / "new", build, "2.0");
  const auto staged = snapshot(*staging / "new");

  auto swapped = swap::swap_folders(tree.ctx(), *staging, build);
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text;

  // Every guide folder is replaced, including the two that the build lacks, while OtherAddon,
  // which is not a guide folder, stays where it was.
  EXPECT_EQ(snapshot(tree.addons), staged);
  EXPECT_TRUE(fs::exists(tree.addons / "OtherAddon" / "OtherAddon.toc"));
  EXPECT_EQ(guide_folders_in(*staging / "old"), guide_testing::all_folders());
  auto journal = swap::read_journal(read_file(tree.data / "journal.json"));
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->staging, staging->string());
  // moved_out lists every guide folder that was present, while moved_in lists only the two folders
  // of the build.
  EXPECT_EQ(journal->moved_out, guide_testing::all_folders());
  EXPECT_EQ(journal->moved_in, build);
  EXPECT_TRUE(journal->done);
  EXPECT_FALSE(journal->moving.has_value());
  EXPECT_TRUE(paths::toc_versions_match(tree.addons, build, "2.0"));

  // A finished journal only needs its clean-up: no message.
  auto recovered = swap::recover_install(tree.ctx());
  // The outer expected carries success and the inner optional carries a message. Here the inner
  // value is empty because nothing was undone, yet the staging folder and the journal are still
  // removed.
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
  // The result is dereferenced without a check; the previous test already asserts that staging_dir
  // succeeds in a fresh tree.
  const auto staging = *swap::staging_dir(tree.addons);
  guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");

  tree.running_from_call = 2;  // closed for the first move-out, running from then on
  auto swapped = swap::swap_folders(tree.ctx(), staging, {"DuvuredErovo"});
  // A swap stopped by the running game does not undo itself. The journal stays with done false and
  // DuvuredErovo stays in "old", both left for recovery.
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
  // A refused recovery must leave the journal byte for byte as it was.
  EXPECT_EQ(read_file(tree.data / "journal.json"), journal);
  EXPECT_TRUE(fs::exists(staging / "old" / "DuvuredErovo"));

  // With the game reported closed, recovery moves DuvuredErovo back and returns a message, then
  // removes the staging folder and the journal.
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

  // Unlike a stop caused by the game, this failure is rolled back by swap_folders itself. AddOns
  // equals its earlier snapshot, with DuvuredErovo_Nav_EK back in place, and neither a staging
  // folder nor a journal remains.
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
  // Both refusals must come before the journal is written and before AddOns changes. One is a name
  // outside the guide's folders, here climbing with "..", and the other is an AddOns folder not
  // shaped like Interface/AddOns.
  const Case cases[] = {
      {"not_a_guide_folder", {"../Elsewhere"}, false, "not one of the guide's folders: ../Elsewhere"},
      {"addons_not_interface_addons", {"DuvuredErovo"}, true, "cannot install here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    if (c.foreign_addons) {
      // Mods sits directly under the temporary folder, so the path has no Interface/AddOns shape.
      tree.addons = tree.tmp / "Mods";
      fs::create_directories(tree.addons);
    }
    guide_testing::write_guide(tree.addons, {"DuvuredErovo"}, "1.0");
    const auto before = snapshot(tree.addons);
    const auto staging = *swap::staging_dir(tree.addons);
    guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");
    auto swapped = swap::swap_folders(tree.ctx(), staging, c.folders);
    ASSERT_FALSE(swapped.has_value());
    // The error is matched by substring, so extra detail after the expected words still passes.
    EXPECT_NE(swapped.error().text.find(c.text), std::string::npos)
        << swapped.error().text;
    EXPECT_EQ(snapshot(tree.addons), before);
    EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
  }
}

// A journal written by hand into the data folder, with its staging folder and "old" contents.
struct Interrupted {
  InstallTree tree;
  // Uses the same stamp that write_journal puts into every journal, so the journal and this folder
  // agree unless a case changes one of them.
  fs::path staging = tree.addons / ".RevodizUriveZizivar-staging" / "20261214-101500123";

  // The arguments are pasted into the JSON without escaping. staging_text must already be valid
  // inside a JSON string, and moved_out and moved_in are JSON arrays given as text. The doubled
  // braces are literal braces for fmt, and done prints as true or false.
  void write_journal(const std::string& staging_text, const std::string& moved_out, const std::string& moved_in,
                     bool done = false) {
    write_file(tree.data / "journal.json",
               fmt::format(R"({{"stamp":"20261214-101500123","staging":"{}","moved_out":{},"moved_in":{},"done":{}}})",
                           staging_text, moved_out, moved_in, done));
  }
};

TEST(Recover, UndoesWhatTheJournalRecords) {
  // Expected whenever recovery undoes something, formatted with the journal's stamp.
  const std::string message = fmt::format(swap::msg::recovered, "20261214-101500123");
  {
    SCOPED_TRACE("first_install");
    Interrupted s;
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "2.0");
    fs::create_directories(s.staging / "new");
    // A first install moved nothing out, so recovery only removes the folder moved in, and no
    // guide folder is left in AddOns.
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
    // The expected state is built in a separate tree holding both folders at 1.0.
    const auto expected = [&] {
      InstallTree t;
      guide_testing::write_guide(t.addons, {"DuvuredErovo", "DuvuredErovo_Nav"}, "1.0");
      return snapshot(t.addons);
    }();
    // DuvuredErovo_Nav is already in "old" without any record, and DuvuredErovo is moved there and
    // recorded. Recovery is expected to return both of them, not just the recorded name.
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
    // The context names other.addons and reports the game as not running, but the journal's
    // staging folder lies under s.tree.addons. The folder is restored there, and other.addons
    // stays empty.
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
  // A relative path joined to the temporary folder; it is the default staging root of the tree.
  const std::string root = "World of Warcraft/_retail_/Interface/AddOns/.RevodizUriveZizivar-staging/";
  // Each case breaks one rule. The journal text is not JSON; moved_in climbs out or names a
  // non-guide folder; or staging lies outside the staging root, nested below a staging folder,
  // climbs out with "..", sits under a misnamed root, sits under an AddOns folder not inside
  // Interface, or names a missing folder.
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
    // Files that the refused staging paths point at or near; each one must still exist afterwards.
    write_file(s.tree.tmp / "Victim" / "AddOns" / ".RevodizUriveZizivar-staging" / "x" / "keep.txt", "keep");
    write_file(s.tree.addons / "Victim" / "x" / "keep.txt", "keep");
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "1.0");
    if (std::string(c.name) == "not_json") {
      write_file(s.tree.data / "journal.json", "not a journal");
    } else {
      // Every case's staging is relative, so joining it to tmp gives an absolute path inside the
      // temporary folder.
      s.write_journal((s.tree.tmp / c.staging).string(), "[]", c.moved_in);
    }
    const std::string journal = read_file(s.tree.data / "journal.json");
    const auto before = snapshot(s.tree.addons);

    auto recovered = swap::recover_install(s.tree.ctx());
    // A refused journal is not an error. Recovery succeeds without a message and leaves the
    // journal, AddOns, the staging folder and both keep.txt files unchanged.
    EXPECT_TRUE(recovered && !recovered->has_value());
    EXPECT_EQ(read_file(s.tree.data / "journal.json"), journal);
    EXPECT_EQ(snapshot(s.tree.addons), before);
    EXPECT_TRUE(fs::exists(s.staging));
    EXPECT_TRUE(fs::exists(s.tree.tmp / "Victim" / "AddOns" / ".RevodizUriveZizivar-staging" / "x" / "keep.txt"));
    EXPECT_TRUE(fs::exists(s.tree.addons / "Victim" / "x" / "keep.txt"));
  }
}

TEST(Recover, DeletesNothingThroughANulByteOrALink) {
  struct Case {
    const char* name;
    bool done;
  };
  const Case cases[] = {
      {"nul_byte_done", true},
      {"linked_root_done", true},
      {"linked_root_unfinished", false},
      {"linked_staging_folder_done", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Interrupted s;
    const std::string name = c.name;
    const fs::path outside = s.tree.tmp / "outside";
    const fs::path root = s.tree.addons / ".RevodizUriveZizivar-staging";
    write_file(s.tree.tmp / "victim" / "keep.txt", "keep");
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "1.0");
    std::string staging_text = s.staging.string();
    if (name == "nul_byte_done") {
      // Escaped for the journal's JSON: the text holds a NUL after "victim".
      staging_text = (s.tree.tmp / "victim").string() + "\\u0000/Interface/AddOns/.RevodizUriveZizivar-staging/x";
    } else if (name == "linked_staging_folder_done") {
      // Here the staging root stays a real folder, while the stamped staging folder itself is a
      // link to outside, whose "old" holds a 0.9 copy.
      fs::create_directories(root);
      guide_testing::write_guide(outside / "old", {"DuvuredErovo"}, "0.9");
      fs::create_directory_symlink(outside, s.staging);
    } else {
      // The whole staging root is a link to outside, so the journal's staging path resolves to
      // outside/<stamp>.
      guide_testing::write_guide(outside / s.staging.filename() / "old", {"DuvuredErovo"}, "0.9");
      fs::create_directory_symlink(outside, root);
    }
    s.write_journal(staging_text, R"(["DuvuredErovo"])", "[]", c.done);
    const auto before = snapshot(s.tree.addons);
    const auto outside_before = files_below(outside);
    // Only the NUL case has nothing under outside, so in every link case there are real files that
    // recovery could move or delete.
    ASSERT_EQ(outside_before.empty(), name == "nul_byte_done");

    auto recovered = swap::recover_install(s.tree.ctx());
    ASSERT_TRUE(recovered.has_value()) << recovered.error().text;
    // Each case ends without an error and without a message, whether or not the journal says done.
    // The victim file, AddOns and every file under outside stay unchanged.
    EXPECT_FALSE(recovered->has_value());
    EXPECT_TRUE(fs::exists(s.tree.tmp / "victim" / "keep.txt"));
    EXPECT_EQ(snapshot(s.tree.addons), before);
    EXPECT_EQ(files_below(outside), outside_before);
  }
}

TEST(Recover, PutsTheFoldersBackThroughThePrefixDriveLink) {
  // The game below the Wine prefix's drive link, named through the link as the install locations are.
  InstallTree tree;
  const fs::path drive = tree.tmp / "drive_c";
  const fs::path real_addons = drive / "World of Warcraft/_retail_/Interface/AddOns";
  guide_testing::write_guide(real_addons, {"DuvuredErovo", "DuvuredErovo_Nav"}, "1.0");
  const auto before = snapshot(real_addons);
  fs::create_directories(tree.tmp / "prefix" / "dosdevices");
  fs::create_directory_symlink(drive, tree.tmp / "prefix" / "dosdevices" / "c:");
  // AddOns is named through the c: link, so the journal's staging path also runs through it.
  // Recovery must follow this link, while the linked staging roots in the previous test are
  // refused.
  tree.addons = tree.tmp / "prefix/dosdevices/c:/World of Warcraft/_retail_/Interface/AddOns";
  const fs::path staging = tree.addons / ".RevodizUriveZizivar-staging" / "20261214-101500123";
  fs::create_directories(staging / "old");
  // The rename goes through the link, so DuvuredErovo leaves the real folder that before was taken
  // from.
  fs::rename(real_addons / "DuvuredErovo", staging / "old" / "DuvuredErovo");
  guide_testing::write_guide(staging / "new", {"DuvuredErovo"}, "2.0");
  write_file(tree.data / "journal.json",
             fmt::format(R"({{"stamp":"20261214-101500123","staging":"{}","moved_out":["DuvuredErovo"],)"
                         R"("moved_in":[],"done":false}})",
                         staging.string()));

  auto recovered = swap::recover_install(tree.ctx());
  ASSERT_TRUE(recovered.has_value()) << recovered.error().text;
  EXPECT_EQ(recovered->value_or(""), fmt::format(swap::msg::recovered, "20261214-101500123"));
  // The comparison uses the real folder, not the linked name.
  EXPECT_EQ(snapshot(real_addons), before);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_FALSE(fs::exists(tree.data / "journal.json"));
}

TEST(Swap, ThePlaceIsCheckedBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    const char* addons;  // below the game folder
    const char* root_link;  // where a link at the staging root points, below the game folder; nullptr: no link
    bool accepted;
  };
  // Only the Interface/AddOns shape is accepted, with letters in any case. A ".", a "..", another
  // shape, or a staging root that is a link is refused, even when the path would resolve to the
  // right place.
  const Case cases[] = {
      {"usual", "Interface/AddOns", nullptr, true},
      {"letters_in_any_case", "interface/addons", nullptr, true},
      {"root_linked_outside", "Interface/AddOns", "Outside", false},
      {"root_linked_to_wtf", "Interface/AddOns", "WTF", false},
      {"trailing_dot", "Interface/AddOns/.", nullptr, false},
      {"inner_dot", "Interface/./AddOns", nullptr, false},
      {"dot_dot", "Interface/../Interface/AddOns", nullptr, false},
      {"other_shape", "Mods", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    const fs::path game = tree.tmp / "World of Warcraft/_retail_";
    fs::create_directories(game / "WTF");
    fs::create_directories(game / "Outside");
    tree.addons = game / c.addons;
    fs::create_directories(tree.addons);
    if (c.root_link) fs::create_directory_symlink(game / c.root_link, tree.addons / ".RevodizUriveZizivar-staging");

    // Both check_place and staging_dir run in every case, so each case also shows how staging_dir
    // alone treats the place.
    const auto checked = swap::check_place(tree.ctx());
    const auto claimed = swap::staging_dir(tree.addons);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(checked.error().text.starts_with("cannot install here")) << checked.error().text;
    }
    if (c.root_link) {
      EXPECT_FALSE(claimed.has_value());
      // The link's target must stay empty, so staging_dir refused before creating anything through
      // the link.
      EXPECT_TRUE(fs::is_empty(game / c.root_link));
    } else {
      // The dotted and other-shaped paths refused by check_place still let staging_dir claim a
      // folder; only a linked root stops it.
      EXPECT_TRUE(claimed.has_value());
    }
  }
}

// The WTF rule of the add-on side looks below the folder holding the game folder: an AddOns folder
// set up inside a WTF folder is never written, one in a game held by a home folder named "wtf" is.
TEST(Swap, AnAddOnsFolderInsideWtfIsNeverWritten) {
  const std::string refused = "refusing to write inside a WTF folder: ";
  // Each place gives a name, an AddOns path below the temporary folder, and whether writing there
  // is allowed.
  for (const auto& c : testing_support::addons_places) {
    SCOPED_TRACE(c.name);
    Interrupted s;
    s.tree.addons = s.tree.tmp / c.addons;
    s.staging = s.tree.addons / ".RevodizUriveZizivar-staging" / "20261214-101500123";
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "1.0");
    const auto before = files_below(s.tree.addons);

    auto claimed = swap::staging_dir(s.tree.addons);
    EXPECT_EQ(claimed.has_value(), c.writes);
    if (!c.writes) {
      EXPECT_NE(claimed.error().text.find(refused), std::string::npos) << claimed.error().text;
      // When refused, not even the staging root is created.
      EXPECT_FALSE(fs::exists(swap::staging_root(s.tree.addons)));
    }
    // The claimed folder is removed before the swap below uses the hand-made s.staging instead.
    if (claimed) swap::discard_staging(*claimed);

    // A staging folder made by hand: the swap into it.
    guide_testing::write_guide(s.staging / "new", {"DuvuredErovo"}, "2.0");
    // The snapshot includes the hand-made staging folder, so a refused swap must leave even that
    // untouched.
    const auto staged = files_below(s.tree.addons);
    auto swapped = swap::swap_folders(s.tree.ctx(), s.staging, {"DuvuredErovo"});
    EXPECT_EQ(swapped.has_value(), c.writes);
    if (!c.writes) {
      EXPECT_NE(swapped.error().text.find(refused), std::string::npos) << swapped.error().text;
      EXPECT_EQ(files_below(s.tree.addons), staged);
      EXPECT_FALSE(fs::exists(s.tree.data / "journal.json")) << "refused before the journal";
    }

    // A swap cut short with the new folder moved in: its recovery, then the staging folder's removal.
    fs::remove_all(s.staging);
    fs::remove_all(s.tree.addons / "DuvuredErovo");
    guide_testing::write_guide(s.tree.addons, {"DuvuredErovo"}, "2.0");
    guide_testing::write_guide(s.staging / "old", {"DuvuredErovo"}, "1.0");
    s.write_journal(s.staging.string(), R"(["DuvuredErovo"])", R"(["DuvuredErovo"])");
    const auto cut = files_below(s.tree.addons);
    auto recovered = swap::recover_install(s.tree.ctx());
    EXPECT_EQ(recovered.has_value(), c.writes);
    if (c.writes) {
      // Recovery brings back the 1.0 files, and the staging folder's removal leaves AddOns exactly
      // as at the start.
      EXPECT_EQ(files_below(s.tree.addons), before);
    } else {
      EXPECT_NE(recovered.error().text.find(refused), std::string::npos) << recovered.error().text;
      EXPECT_EQ(files_below(s.tree.addons), cut);
      // discard_staging also refuses inside WTF, so the staging folder is still there afterwards.
      swap::discard_staging(s.staging);
      EXPECT_TRUE(fs::exists(s.staging));
    }
  }
}

TEST(Swap, StagingFoldersAreClaimedOnce) {
  InstallTree tree;
  // A fixed clock gives both claims the same stamp, so the second one must add "-2" to stay
  // distinct.
  swap::set_install_clock([] { return timefmt::TimePoint(std::chrono::milliseconds(1'781'000'000'123)); });
  const auto first = swap::staging_dir(tree.addons);
  const auto second = swap::staging_dir(tree.addons);
  // The clock is reset before any ASSERT, so a failing assert cannot return from the test and
  // leave the fixed clock set for later tests.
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
