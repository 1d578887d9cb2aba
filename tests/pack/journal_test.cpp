/*
 * Tests the pack install journal: the exact text it is written as and which texts reading accepts;
 * how recover_pack_install undoes a swap cut short at each recorded state, deletes journals it
 * will not act on, only cleans up after a finished swap, and keeps the journal while the game
 * runs; and that staging, swapping and recovery refuse linked staging roots and AddOns folders
 * inside a WTF folder. Scene builds the disk a cut swap leaves behind: an installed 1.0, a staged
 * 2.0 under staging/new and an empty staging/old. Its helpers set each journal flag only after the
 * rename it names, and nothing reaches the journal file until save() is called.
 */
#include <functional>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pack/install.h"
#include "pack/journal.h"
#include "pack_fixture.h"
#include "support/addons_places.h"
#include "swap/swap.h"

namespace {

namespace fs = std::filesystem;
using pack::PackJournal;
using pack_testing::contents;
using pack_testing::PackTree;
using testing_support::read_file;
using testing_support::write_file;

TEST(PackJournal, TextAndReadingRules) {
  // Fields in declaration order: stamp, staging, folder, then the moved_old, moved_new and done
  // flags, then the move in progress.
  PackJournal j{"20261214-101500123", "/g/Interface/AddOns/.RevodizUriveZizivar-staging/pack-1", "VivivadEzudu_Vodi",
                true, false, false, PackJournal::Moving::none};
  // With the move in progress at none, the text has no "moving" key; the other keys come in a
  // fixed order with two-space indents.
  EXPECT_EQ(pack::pack_journal_text(j),
            "{\n  \"stamp\": \"20261214-101500123\",\n  \"staging\": "
            "\"/g/Interface/AddOns/.RevodizUriveZizivar-staging/pack-1\",\n  \"folder\": \"VivivadEzudu_Vodi\",\n"
            "  \"moved_old\": true,\n  \"moved_new\": false,\n  \"done\": false\n}");
  // An announced move must survive a write and a read, and the round trip must keep moved_old as
  // well.
  j.moving = PackJournal::Moving::new_folder;
  auto back = pack::read_pack_journal(pack::pack_journal_text(j));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->moving, PackJournal::Moving::new_folder);
  EXPECT_TRUE(back->moved_old);

  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  // Reading takes keys in any order, ignores unknown keys and also takes a bare array of the six
  // values in field order; it refuses a missing or repeated key, a number where a flag belongs, an
  // unknown move, text after the value, empty text, and a staging path holding an escaped NUL even
  // though the text after the NUL is a path below a staging root.
  const Case cases[] = {
      {"keys in any order, others ignored",
       R"({"done":true,"x":1,"folder":"f","moved_new":false,"moved_old":false,"staging":"s","stamp":"t"})", true},
      {"array form", R"(["t","s","f",false,true,false])", true},
      {"missing key", R"({"stamp":"t","staging":"s","folder":"f","moved_old":false,"moved_new":false})", false},
      {"repeated key", R"({"stamp":"t","stamp":"t","staging":"s","folder":"f","moved_old":false,"moved_new":false,"done":false})",
       false},
      {"wrong type", R"({"stamp":"t","staging":"s","folder":"f","moved_old":0,"moved_new":false,"done":false})", false},
      {"unknown move", R"({"stamp":"t","staging":"s","folder":"f","moved_old":false,"moved_new":false,"done":false,"moving":"x"})",
       false},
      {"text after", R"({"stamp":"t","staging":"s","folder":"f","moved_old":false,"moved_new":false,"done":false}{})", false},
      {"empty", "", false},
      {"nul in staging",
       R"({"stamp":"t","staging":"/g/Interface/AddOns\u0000/x/Interface/AddOns/.RevodizUriveZizivar-staging/p",)"
       R"("folder":"f","moved_old":false,"moved_new":false,"done":true})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack::read_pack_journal(c.text).has_value(), c.valid);
  }
}

// A pack swap cut short: an installed 1.0 (unless `first_install`), a staged 2.0, and the
// journal as the swap would have left it after the given moves.
struct Scene {
  PackTree tree;
  // The folder's stamp (…123) differs from the journal's (…999), and recovered_text carries the
  // journal's, so the tests show that the message takes its stamp from the journal.
  fs::path staging = tree.addons / ".RevodizUriveZizivar-staging" / "pack-20261214-101500123";
  PackJournal journal{"20261214-101500999", staging.string(), "VivivadEzudu_Vodi", false, false, false,
                      PackJournal::Moving::none};
  std::map<std::string, std::string> before;

  // An upgrade from 1.0 by default; on a first install there is no pack folder, so before is an
  // empty map. staging/old is created empty in both cases as the target of the first rename.
  explicit Scene(bool first_install = false) {
    if (!first_install) pack_testing::write_pack_folder(tree.folder, "1.0");
    pack_testing::write_pack_folder(staging / "new" / "VivivadEzudu_Vodi", "2.0");
    fs::create_directories(staging / "old");
    before = contents(tree.folder);
  }
  // The flag is set after the rename, so a case can clear it again to stand for a rename that was
  // made but not yet recorded.
  void move_old() {
    fs::rename(tree.folder, staging / "old" / "VivivadEzudu_Vodi");
    journal.moved_old = true;
  }
  // For an upgrade this must follow move_old, because the pack folder's place has to be free
  // before the staged folder can be renamed into it.
  void move_new() {
    fs::rename(staging / "new" / "VivivadEzudu_Vodi", tree.folder);
    journal.moved_new = true;
  }
  // Writes the text as given, so tests can store journals that pack_journal_text would never
  // produce.
  void save(const std::string& text) { write_file(tree.data / "pack-journal.json", text); }
  void save() { save(pack::pack_journal_text(journal)); }
  // An error fails the test and comes back as nullopt; otherwise this returns the message recovery
  // gave, or nullopt when it gave none.
  std::optional<std::string> recover() {
    auto r = pack::recover_pack_install(tree.ctx());
    EXPECT_TRUE(r.has_value()) << r.error().text;
    return r ? *r : std::nullopt;
  }
};

// Carries 20261214-101500999, the journal's stamp, not the stamp in the staging folder's name.
const std::string recovered_text = "A map art install from 20261214-101500999 did not finish; the previous folder was put back.";

TEST(RecoverPack, UndoesEachRecordedState) {
  struct Case {
    const char* name;
    bool first_install;
    std::function<void(Scene&)> cut;
  };
  // Each case leaves disk and journal as at one cut point, including renames announced through
  // moving but not recorded, and one announced but never made; every case must end with the
  // message, the previous folder back (none on a first install), and no staging folder or journal.
  const Case cases[] = {
      {"before the first rename", false, [](Scene&) {}},
      {"installed folder moved out", false, [](Scene& s) { s.move_old(); }},
      {"both moved", false,
       [](Scene& s) {
         s.move_old();
         s.move_new();
       }},
      {"first install, new folder in", true, [](Scene& s) { s.move_new(); }},
      // The renames made but not yet recorded, each announced.
      {"old rename unrecorded", false,
       [](Scene& s) {
         // moving is set before the rename and moved_old cleared after it, so the journal shows
         // the move as only announced while the disk shows it done.
         s.journal.moving = PackJournal::Moving::old_folder;
         s.move_old();
         s.journal.moved_old = false;
       }},
      {"new rename unrecorded", false,
       [](Scene& s) {
         s.move_old();
         s.journal.moving = PackJournal::Moving::new_folder;
         s.move_new();
         s.journal.moved_new = false;
       }},
      {"announced rename not made", false,
       [](Scene& s) {
         // The new folder is announced, but it is still in staging/new and AddOns has no pack
         // folder; recovery must still bring the old folder back.
         s.move_old();
         s.journal.moving = PackJournal::Moving::new_folder;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.first_install);
    c.cut(s);
    s.save();
    EXPECT_EQ(s.recover(), recovered_text);
    EXPECT_EQ(contents(s.tree.folder), s.before);
    // On a first install nothing was there before, so recovery must take the new folder out rather
    // than keep it.
    EXPECT_EQ(fs::exists(s.tree.folder), !c.first_install);
    EXPECT_FALSE(fs::exists(s.staging));
    EXPECT_FALSE(fs::exists(s.tree.data / "pack-journal.json"));
  }
}

// Recovery still reports and removes the staging folder, but moves nothing when staging/old has no
// copy to bring back, or when a folder (here 1.5) already stands at the pack path.
TEST(RecoverPack, MovesNothingBackWhenOldIsGoneOrTheFolderIsBack) {
  for (const bool old_gone : {true, false}) {
    SCOPED_TRACE(old_gone ? "old copy gone" : "pack folder back in AddOns");
    Scene s;
    s.move_old();
    if (old_gone) fs::remove_all(s.staging / "old");
    else pack_testing::write_pack_folder(s.tree.folder, "1.5");
    // Taken after the cut: empty when the old copy was removed, the 1.5 files otherwise.
    const auto now = contents(s.tree.folder);
    s.save();
    EXPECT_EQ(s.recover(), recovered_text);
    EXPECT_EQ(contents(s.tree.folder), now);
    EXPECT_FALSE(fs::exists(s.staging));
  }
}

// Each case gives recovery a journal it must not act on: unreadable text, a folder other than the
// pack's, staging outside the staging root, the root's parent reached through "..", or a link
// inside the root. Recovery returns no message, deletes the journal and changes nothing in AddOns
// or in the outside folder.
TEST(RecoverPack, UntrustedJournalIsDeletedAndTouchesNothing) {
  struct Case {
    const char* name;
    std::function<void(Scene&)> make;
  };
  const Case cases[] = {
      {"empty file", [](Scene& s) { s.save(""); }},
      {"another folder",
       [](Scene& s) {
         s.journal.folder = "DuvuredErovo";
         pack_testing::write_pack_folder(s.tree.addons / "DuvuredErovo", "9.9");
         s.save();
       }},
      {"staging outside the staging root",
       [](Scene& s) {
         s.journal.staging = (s.tree.tmp / "elsewhere" / "pack-1").string();
         pack_testing::write_pack_folder(s.tree.tmp / "elsewhere" / "pack-1" / "old" / "VivivadEzudu_Vodi", "0.1");
         s.save();
       }},
      {"staging is the root's parent", [](Scene& s) {
         s.journal.staging = (s.tree.addons / ".RevodizUriveZizivar-staging" / "..").string();
         s.save();
       }},
      {"staging is a link",
       [](Scene& s) {
         const fs::path link = s.tree.addons / ".RevodizUriveZizivar-staging" / "pack-link";
         // The link points at the real staging folder with its old and new copies, so following it
         // would reach real data.
         fs::create_directory_symlink(s.staging, link);
         s.journal.staging = link.string();
         s.save();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.journal.moved_old = true;
    s.journal.moved_new = true;  // would remove the pack folder if it were trusted
    c.make(s);
    // Both snapshots are taken after the case has run, so only recovery's own changes are
    // compared; elsewhere gives an empty map unless a case created it.
    const auto addons_before = contents(s.tree.addons);
    const auto outside_before = contents(s.tree.tmp / "elsewhere");
    EXPECT_EQ(s.recover(), std::nullopt);
    EXPECT_FALSE(fs::exists(s.tree.data / "pack-journal.json"));
    EXPECT_EQ(contents(s.tree.addons), addons_before);
    EXPECT_EQ(contents(s.tree.tmp / "elsewhere"), outside_before);
  }
}

// With done set, the new folder counts as installed: recovery keeps it, removes staging and
// journal, and reports nothing.
TEST(RecoverPack, FinishedJournalOnlyCleansUp) {
  Scene s;
  s.move_old();
  s.move_new();
  s.journal.done = true;
  s.save();
  const auto installed = contents(s.tree.folder);
  EXPECT_EQ(s.recover(), std::nullopt);
  EXPECT_EQ(contents(s.tree.folder), installed);
  EXPECT_FALSE(fs::exists(s.staging));
  EXPECT_FALSE(fs::exists(s.tree.data / "pack-journal.json"));
}

// A journal whose staging folder is gone was left by a recovery that stopped after putting the
// previous folder back: the folder in AddOns is that previous one and must stay.
TEST(RecoverPack, JournalWithoutItsStagingFolderLeavesTheFolder) {
  Scene s;
  s.journal.moved_old = true;
  s.journal.moved_new = true;
  // The flags claim both moves were made; acting on them with no staging folder would take the
  // restored previous folder out as if it were the new one.
  fs::remove_all(s.staging);
  s.save();
  EXPECT_EQ(s.recover(), std::nullopt);
  EXPECT_EQ(contents(s.tree.folder), s.before);
  EXPECT_FALSE(fs::exists(s.tree.data / "pack-journal.json"));
}

TEST(RecoverPack, RunningGameKeepsTheJournal) {
  Scene s;
  s.move_old();
  s.move_new();
  s.save();
  s.tree.running_from_call = 1;
  // With the game counted as running, recovery fails with the message below, keeps the journal for
  // a later run and leaves the swapped-in 2.0 in place.
  auto r = pack::recover_pack_install(s.tree.ctx());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "World of Warcraft is running (Wow.exe). Close the game yourself, then try again. The Manager never closes it.");
  EXPECT_TRUE(fs::exists(s.tree.data / "pack-journal.json"));
  EXPECT_EQ(contents(s.tree.folder), pack_testing::pack_files("2.0"));
}

// The staging root is replaced by a link to a folder below the game folder; stage_pack must fail
// with "cannot install here", and the link's target staying empty shows nothing was unpacked
// through it.
TEST(StagePack, ALinkedStagingRootIsRefusedBeforeAnythingIsUnpacked) {
  struct Case {
    const char* name;
    const char* link_to;  // below the game folder
  };
  for (const Case c : {Case{"to_wtf", "WTF"}, Case{"outside", "Outside"}}) {
    SCOPED_TRACE(c.name);
    PackTree tree;
    // Two levels above AddOns in the GameTree layout.
    const fs::path game = tree.addons.parent_path().parent_path();
    fs::create_directories(game / c.link_to);
    fs::create_directory_symlink(game / c.link_to, swap::staging_root(tree.addons));
    const std::string bytes = pack_testing::pack_zip("2.0");
    const fs::path archive = tree.data / "downloads" / "pack-maps-2.0.zip";
    write_file(archive, bytes);
    auto staged = pack::stage_pack(tree.ctx(), pack_testing::pack_entry("2.0", bytes), archive);
    ASSERT_FALSE(staged.has_value());
    EXPECT_TRUE(staged.error().text.starts_with("cannot install here")) << staged.error().text;
    EXPECT_TRUE(fs::is_empty(game / c.link_to));
  }
}

// The WTF rule of the add-on side looks below the folder holding the game folder: an AddOns folder
// set up inside a WTF folder is never written, one in a game held by a home folder named "wtf" is.
TEST(PackPlace, AnAddOnsFolderInsideWtfIsNeverWritten) {
  // Each place gives an AddOns path and whether writing there is allowed; staging, swapping and
  // recovery are all checked against the same rule.
  for (const auto& c : testing_support::addons_places) {
    SCOPED_TRACE(c.name);
    PackTree tree;
    tree.addons = tree.tmp / c.addons;
    tree.folder = tree.addons / pack_testing::folder_name;
    pack_testing::write_pack_folder(tree.folder, "1.0");
    const auto before = contents(tree.addons);
    const std::string refused = "refusing to write inside a WTF folder: ";

    // Unpacking into a claimed staging folder.
    const std::string bytes = pack_testing::pack_zip("2.0");
    const fs::path archive = tree.data / "downloads" / "pack-maps-2.0.zip";
    write_file(archive, bytes);
    auto staged = pack::stage_pack(tree.ctx(), pack_testing::pack_entry("2.0", bytes), archive);
    EXPECT_EQ(staged.has_value(), c.writes);
    // A refused stage must not even create the staging root.
    if (!c.writes) {
      EXPECT_NE(staged.error().text.find(refused), std::string::npos) << staged.error().text;
      EXPECT_FALSE(fs::exists(swap::staging_root(tree.addons)));
    }
    // Removes the staging from a successful stage, so the next part starts with only the staging
    // folder made by hand.
    if (staged) swap::discard_staging(staged->staging);

    // A staging folder left by an earlier swap: its recovery and its removal.
    const fs::path staging = swap::staging_root(tree.addons) / "pack-20261214-101500123";
    pack_testing::write_pack_folder(staging / "new" / pack_testing::folder_name, "2.0");
    fs::create_directories(staging / "old");
    // The staging folder made by hand is inside AddOns, so left includes it; a refused swap,
    // recovery or discard must leave exactly this.
    const auto left = contents(tree.addons);
    // The expected tree is read from the staged folder itself, so an allowed swap passes its file
    // check.
    auto expected = pack::tree_of(staging / "new" / pack_testing::folder_name);
    ASSERT_TRUE(expected.has_value());
    PackJournal journal{"20261214-101500999", staging.string(), pack_testing::folder_name, false, false, false,
                        PackJournal::Moving::none};
    auto swapped = pack::swap_pack_folder(staging / "old", tree.folder, pack_testing::pack_entry("2.0", "x"), journal,
                                          tree.ctx(), staging / "new" / pack_testing::folder_name, expected->entries);
    EXPECT_EQ(swapped.has_value(), c.writes);
    if (!c.writes) {
      EXPECT_EQ(contents(tree.addons), left);
    }
    // The journal as the swap left it, or (refused) as a swap cut short before its first rename.
    write_file(tree.data / "pack-journal.json", pack::pack_journal_text(journal));
    auto recovered = pack::recover_pack_install(tree.ctx());
    EXPECT_EQ(recovered.has_value(), c.writes);
    if (c.writes) {
      // The allowed swap left done unset, so recovery puts 1.0 back and removes the staging
      // folder, leaving AddOns as it was before any staging.
      EXPECT_EQ(contents(tree.addons), before);
    } else {
      EXPECT_NE(recovered.error().text.find(refused), std::string::npos) << recovered.error().text;
      EXPECT_EQ(contents(tree.addons), left);
      // Discarding must be refused here too, leaving AddOns unchanged.
      swap::discard_staging(staging);
      EXPECT_EQ(contents(tree.addons), left);
    }
  }
}

TEST(SwapPack, SwapsAndRecordsBothMoves) {
  Scene s;
  const fs::path fresh = s.staging / "new" / "VivivadEzudu_Vodi";
  auto expected = pack::tree_of(fresh);
  ASSERT_TRUE(expected.has_value());
  auto swapped = pack::swap_pack_folder(s.staging / "old", s.tree.folder, pack_testing::pack_entry("2.0", "x"),
                                        s.journal, s.tree.ctx(), fresh, expected->entries);
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text;
  EXPECT_EQ(contents(s.tree.folder), pack_testing::pack_files("2.0"));
  EXPECT_EQ(contents(s.staging / "old" / "VivivadEzudu_Vodi"), s.before);
  auto journal = pack::read_pack_journal(read_file(s.tree.data / "pack-journal.json"));
  ASSERT_TRUE(journal.has_value());
  // Both renames recorded and nothing announced, but done stays unset.
  EXPECT_TRUE(journal->moved_old && journal->moved_new && !journal->done);
  EXPECT_EQ(journal->moving, PackJournal::Moving::none);
}

TEST(SwapPack, InstalledTreeLackingAFileFailsAndRecoveryRestores) {
  Scene s;
  const fs::path fresh = s.staging / "new" / "VivivadEzudu_Vodi";
  auto expected = pack::tree_of(fresh);
  ASSERT_TRUE(expected.has_value());
  // An entry the staged folder lacks, so the check after the renames must fail.
  expected->entries["art/Missing.tga"] = {1, "00"};
  s.save();
  auto swapped = pack::swap_pack_folder(s.staging / "old", s.tree.folder, pack_testing::pack_entry("2.0", "x"),
                                        s.journal, s.tree.ctx(), fresh, expected->entries);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().text,
            "the build failed a check: the installed files do not match the download");
  // The failed swap leaves a journal from which recovery reports and puts 1.0 back.
  EXPECT_EQ(s.recover(), recovered_text);
  EXPECT_EQ(contents(s.tree.folder), s.before);
}

}  // namespace
