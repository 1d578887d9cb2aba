#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <expected>
#include <functional>
#include <string>

#include "fsx/below.h"
#include "fsx/fsx.h"
#include "fsx/hooks.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A game folder whose WTF folder holds Account/ACC/SavedVariables, and a folder outside it.
struct Place {
  TempDir dir;
  fs::path wtf = dir / "game" / "WTF";
  fs::path outside = dir / "outside";
  Place() {
    fs::create_directories(wtf / "Account/ACC/SavedVariables");
    fs::create_directories(outside);
  }
  fsx::Below file(std::string_view text) const { return *fsx::below(wtf, text); }
};

TEST(FsxBelow, PartsAreSingleComponents) {
  EXPECT_EQ(fsx::below_parts("Account/ACC/x.lua"), (std::vector<std::string>{"Account", "ACC", "x.lua"}));
  for (const std::string_view bad :
       {std::string_view(""), std::string_view("a//b"), std::string_view("a/../b"), std::string_view("./a"),
        std::string_view("a/"), std::string_view("/a"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(fsx::below_parts(bad)) << bad;
  }
}

TEST(FsxBelow, StagesCommitsReadsAndRemoves) {
  Place p;
  const auto file = p.file("Account/ACC/Realm/Hero/layout-local.txt");
  auto staged = fsx::stage_restore(file, "Version: 2\n");
  ASSERT_TRUE(staged) << staged.error().text;
  EXPECT_EQ(read_file(p.wtf / "Account/ACC/Realm/Hero/layout-local.zvt-restore-tmp"), "Version: 2\n");
  ASSERT_TRUE(fsx::commit_staged(*staged));
  EXPECT_EQ(read_file(p.wtf / "Account/ACC/Realm/Hero/layout-local.txt"), "Version: 2\n");
  EXPECT_FALSE(fs::exists(p.wtf / "Account/ACC/Realm/Hero/layout-local.zvt-restore-tmp"));

  EXPECT_EQ(fsx::read_below(file, 100).value(), "Version: 2\n");
  EXPECT_EQ(fsx::sha256_below(file).value(), fsx::sha256_hex("Version: 2\n"));
  auto too_large = fsx::read_below(file, 3);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().code, std::errc::file_too_large);

  // Nothing there, a folder there, a FIFO there: no file, no error.
  ::mkfifo((p.wtf / "Account/ACC/fifo").c_str(), 0600);
  for (const char* text : {"Account/ACC/none.lua", "Account/NONE/x.lua", "Account/ACC", "Account/ACC/fifo"}) {
    EXPECT_EQ(fsx::read_below(p.file(text), 100).value(), std::nullopt) << text;
    EXPECT_EQ(fsx::sha256_below(p.file(text)).value(), std::nullopt) << text;
    EXPECT_TRUE(fsx::remove_file_below(p.file(text))) << text;
  }
  EXPECT_TRUE(fs::is_fifo(p.wtf / "Account/ACC/fifo"));
  ASSERT_TRUE(fsx::remove_file_below(file));
  EXPECT_FALSE(fs::exists(p.wtf / "Account/ACC/Realm/Hero/layout-local.txt"));

  // A leftover staged file is replaced, then discarded.
  write_file(p.wtf / "Account/ACC/SavedVariables/x.zvt-restore-tmp", "a much longer leftover");
  auto again = fsx::stage_restore(p.file("Account/ACC/SavedVariables/x.lua"), "new");
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(p.wtf / "Account/ACC/SavedVariables/x.zvt-restore-tmp"), "new");
  fsx::discard_staged(*again);
  EXPECT_FALSE(fs::exists(p.wtf / "Account/ACC/SavedVariables/x.zvt-restore-tmp"));
}

// The WTF folder itself may be a link; below it, a link anywhere on the way or at the file
// fails every call, and nothing is made, written, read or removed behind it.
TEST(FsxBelow, NoLinkBelowTheFolderIsFollowed) {
  struct Case {
    const char* name;
    std::function<void(const Place&)> make;
    std::string text;
    bool stages;  // the staged file lies beside the link, in WTF
  };
  const Case cases[] = {
      {"a linked account folder",
       [](const Place& p) { fs::create_symlink(p.outside, p.wtf / "Account/EVIL"); }, "Account/EVIL/x.lua", false},
      {"a linked folder further down",
       [](const Place& p) {
         fs::create_directories(p.outside / "SavedVariables");
         fs::create_symlink(p.outside, p.wtf / "Account/ACC/Realm");
       },
       "Account/ACC/Realm/Hero/x.txt", false},
      {"a link at the file",
       [](const Place& p) {
         write_file(p.outside / "x.lua", "mine");
         fs::create_symlink(p.outside / "x.lua", p.wtf / "Account/ACC/SavedVariables/x.lua");
       },
       "Account/ACC/SavedVariables/x.lua", true},
      // The program's own name: the link itself is removed and the staged file made anew.
      {"a link at the staged file's name",
       [](const Place& p) {
         write_file(p.outside / "x.lua", "mine");
         fs::create_symlink(p.outside / "x.lua", p.wtf / "Account/ACC/SavedVariables/y.zvt-restore-tmp");
       },
       "Account/ACC/SavedVariables/y.lua", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Place p;
    write_file(p.outside / "x.lua", "mine");
    c.make(p);
    const auto file = p.file(c.text);
    auto staged = fsx::stage_restore(file, "restored");
    if (c.stages) {
      ASSERT_TRUE(staged) << staged.error().text;
      const fs::path sibling = fsx::restore_sibling(file).shown();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sibling)));
      EXPECT_EQ(read_file(sibling), "restored");
    } else {
      ASSERT_FALSE(staged);
      EXPECT_TRUE(fsx::met_link(staged.error())) << staged.error().text;
    }
    if (c.text.ends_with("x.lua") || c.text.ends_with("x.txt")) {
      auto read = fsx::read_below(file, 100);
      ASSERT_FALSE(read);
      EXPECT_TRUE(fsx::met_link(read.error())) << read.error().text;
      auto removed = fsx::remove_file_below(file);
      ASSERT_FALSE(removed);
      EXPECT_TRUE(fsx::met_link(removed.error()));
    }
    EXPECT_EQ(read_file(p.outside / "x.lua"), "mine");
    std::size_t outside_entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(p.outside)) outside_entries += e.is_regular_file();
    EXPECT_EQ(outside_entries, 1u);
  }

  // A plain file or a FIFO where a folder should be is no link: nothing there to read or remove,
  // and no folder to write in, with the system's own error.
  Place p;
  write_file(p.wtf / "Account/FILE", "f");
  ::mkfifo((p.wtf / "Account/FIFO").c_str(), 0600);
  for (const char* name : {"FILE", "FIFO"}) {
    SCOPED_TRACE(name);
    const auto in_the_way = p.file(std::string("Account/") + name + "/x.lua");
    auto staged = fsx::stage_restore(in_the_way, "x");
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().text, "Not a directory (" + (p.wtf / "Account" / name).string() + ")");
    EXPECT_EQ(fsx::read_below(in_the_way, 10).value(), std::nullopt);
    EXPECT_EQ(fsx::sha256_below(in_the_way).value(), std::nullopt);
    EXPECT_TRUE(fsx::remove_file_below(in_the_way));
  }
  EXPECT_EQ(read_file(p.wtf / "Account/FILE"), "f");

  // The WTF folder reached through a link of the player's.
  fs::create_directories(p.dir / "other-game");
  fs::create_symlink(p.wtf, p.dir / "other-game/WTF");
  auto through = fsx::stage_restore(*fsx::below(p.dir / "other-game/WTF", "Config.wtf"), "SET a 1\n");
  ASSERT_TRUE(through) << through.error().text;
  ASSERT_TRUE(fsx::commit_staged(*through));
  EXPECT_EQ(read_file(p.wtf / "Config.wtf"), "SET a 1\n");
}

// A folder on the way that is a link when the walk opens it and a folder again right after: the
// walk decides from what it opened, so the file is neither taken as missing nor removed.
TEST(FsxBelow, ALinkSeenByTheWalkStaysALinkWhenSwappedBack) {
  struct Case {
    const char* name;
    std::function<std::expected<void, fsx::FileError>(const fsx::Below&)> call;
  };
  const auto as_void = [](const auto& r) -> std::expected<void, fsx::FileError> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const Case cases[] = {
      {"read", [&](const fsx::Below& f) { return as_void(fsx::read_below(f, 100)); }},
      {"digest", [&](const fsx::Below& f) { return as_void(fsx::sha256_below(f)); }},
      {"remove", [](const fsx::Below& f) { return fsx::remove_file_below(f); }},
  };
  struct HookReset {
    ~HookReset() { fsx::set_folder_opened_hook({}); }
  } reset;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Place p;
    const fs::path saved = p.wtf / "Account/ACC/SavedVariables";
    write_file(saved / "x.lua", "mine");
    // The link is put in place once the walk holds its parent, and taken away once the walk has
    // opened it.
    fsx::set_folder_opened_hook([&](const fs::path& shown) {
      if (shown == saved.parent_path() && !fs::exists(p.dir / "moved")) {
        fs::rename(saved, p.dir / "moved");
        fs::create_symlink(p.outside, saved);
      } else if (shown == saved && fs::is_symlink(saved)) {
        fs::remove(saved);
        fs::rename(p.dir / "moved", saved);
      }
    });
    auto done = c.call(p.file("Account/ACC/SavedVariables/x.lua"));
    fsx::set_folder_opened_hook({});
    ASSERT_FALSE(done);
    EXPECT_TRUE(fsx::met_link(done.error())) << done.error().text;
    EXPECT_EQ(read_file(saved / "x.lua"), "mine");
  }
}

// A game never started has no WTF folder: staging makes it, with the folders below, as long as
// the game folder is there; reading and removing find nothing and make nothing.
TEST(FsxBelow, AMissingWtfFolderIsMadeOnlyInAGameFolder) {
  TempDir dir;
  fs::create_directories(dir / "game");
  const auto file = *fsx::below(dir / "game/WTF", "Account/ACC/SavedVariables/x.lua");
  EXPECT_EQ(fsx::read_below(file, 100).value(), std::nullopt);
  EXPECT_EQ(fsx::sha256_below(file).value(), std::nullopt);
  EXPECT_TRUE(fsx::remove_file_below(file));
  EXPECT_FALSE(fs::exists(dir / "game/WTF"));

  auto staged = fsx::stage_restore(file, "restored");
  ASSERT_TRUE(staged) << staged.error().text;
  ASSERT_TRUE(fsx::commit_staged(*staged));
  EXPECT_EQ(read_file(dir / "game/WTF/Account/ACC/SavedVariables/x.lua"), "restored");

  auto no_game = fsx::stage_restore(*fsx::below(dir / "none/WTF", "Config.wtf"), "x");
  ASSERT_FALSE(no_game);
  EXPECT_EQ(no_game.error().code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir / "none"));
}

// A leftover staged name that is a hard link to a file outside WTF: the link is removed and the
// staged file made anew, so the outside file keeps its bytes and shares nothing with the result.
TEST(FsxBelow, AHardLinkAtTheStagedNameWritesNothingOutside) {
  Place p;
  write_file(p.outside / "thesis.txt", "my thesis");
  fs::create_hard_link(p.outside / "thesis.txt", p.wtf / "Account/ACC/SavedVariables/x.zvt-restore-tmp");
  auto staged = fsx::stage_restore(p.file("Account/ACC/SavedVariables/x.lua"), "restored");
  ASSERT_TRUE(staged) << staged.error().text;
  ASSERT_TRUE(fsx::commit_staged(*staged));
  EXPECT_EQ(read_file(p.wtf / "Account/ACC/SavedVariables/x.lua"), "restored");
  EXPECT_EQ(read_file(p.outside / "thesis.txt"), "my thesis");
  EXPECT_EQ(fs::hard_link_count(p.outside / "thesis.txt"), 1u);
  EXPECT_EQ(fs::hard_link_count(p.wtf / "Account/ACC/SavedVariables/x.lua"), 1u);

  // Anything else at the staged name (a folder, a FIFO) fails the write with the system's text and
  // stays.
  fs::create_directories(p.wtf / "Account/ACC/SavedVariables/y.zvt-restore-tmp");
  ::mkfifo((p.wtf / "Account/ACC/SavedVariables/z.zvt-restore-tmp").c_str(), 0600);
  for (const char* stem : {"y", "z"}) {
    SCOPED_TRACE(stem);
    const auto target = p.file(std::string("Account/ACC/SavedVariables/") + stem + ".lua");
    auto in_the_way = fsx::stage_restore(target, "restored");
    ASSERT_FALSE(in_the_way);
    EXPECT_FALSE(fsx::met_link(in_the_way.error()));
    EXPECT_TRUE(in_the_way.error().text.starts_with("File exists")) << in_the_way.error().text;
    EXPECT_TRUE(fs::exists(fs::symlink_status(fsx::restore_sibling(target).shown())));
  }
  EXPECT_TRUE(fs::is_directory(p.wtf / "Account/ACC/SavedVariables/y.zvt-restore-tmp"));
  EXPECT_TRUE(fs::is_fifo(p.wtf / "Account/ACC/SavedVariables/z.zvt-restore-tmp"));
}

// What a killed run may have left at a staged name, or what was put there since: a file or a link
// is removed (the link itself, never what it leads to), anything else stays, and nothing is
// removed behind a linked folder.
TEST(FsxBelow, StagedLeftoversAreRemovedWithoutFollowingALink) {
  struct Case {
    const char* name;
    std::function<void(const Place&, const fs::path& staged)> make;
    bool removed;
  };
  const Case cases[] = {
      {"a file", [](const Place&, const fs::path& staged) { write_file(staged, "half"); }, true},
      {"a hard link to a file outside",
       [](const Place& p, const fs::path& staged) { fs::create_hard_link(p.outside / "thesis.txt", staged); }, true},
      {"a link to a file outside",
       [](const Place& p, const fs::path& staged) { fs::create_symlink(p.outside / "thesis.txt", staged); }, true},
      {"a link to a folder outside",
       [](const Place& p, const fs::path& staged) { fs::create_symlink(p.outside, staged); }, true},
      {"a dangling link",
       [](const Place& p, const fs::path& staged) { fs::create_symlink(p.outside / "gone", staged); }, true},
      {"a folder", [](const Place&, const fs::path& staged) { fs::create_directories(staged / "inside"); }, false},
      {"a FIFO", [](const Place&, const fs::path& staged) { ::mkfifo(staged.c_str(), 0600); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Place p;
    write_file(p.outside / "thesis.txt", "my thesis");
    const auto target = p.file("Account/ACC/SavedVariables/x.lua");
    const fs::path staged = fsx::restore_sibling(target).shown();
    c.make(p, staged);
    EXPECT_TRUE(fsx::remove_staged_leftover(target));
    EXPECT_EQ(fs::exists(fs::symlink_status(staged)), !c.removed);
    EXPECT_EQ(read_file(p.outside / "thesis.txt"), "my thesis");
    EXPECT_TRUE(fs::is_directory(p.outside));
    EXPECT_TRUE(fsx::remove_staged_leftover(target)) << "nothing there is no error";
  }

  // Behind a linked folder the walk stops: the file there is not the program's.
  Place p;
  write_file(p.outside / "x.zvt-restore-tmp", "not ours");
  fs::create_symlink(p.outside, p.wtf / "Account/EVIL");
  auto behind = fsx::remove_staged_leftover(p.file("Account/EVIL/x.lua"));
  ASSERT_FALSE(behind);
  EXPECT_TRUE(fsx::met_link(behind.error()));
  EXPECT_EQ(read_file(p.outside / "x.zvt-restore-tmp"), "not ours");
}

// A link swapped in after the folder walk began cannot redirect the rename either: the rename
// walks again from the WTF folder.
TEST(FsxBelow, RenameAfterTheFolderBecameALinkFails) {
  Place p;
  auto staged = fsx::stage_restore(p.file("Account/ACC/SavedVariables/x.lua"), "restored");
  ASSERT_TRUE(staged);
  fs::rename(p.wtf / "Account/ACC/SavedVariables", p.dir / "moved");
  fs::create_symlink(p.outside, p.wtf / "Account/ACC/SavedVariables");
  write_file(p.outside / "x.zvt-restore-tmp", "planted");
  auto renamed = fsx::commit_staged(*staged);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(fsx::met_link(renamed.error()));
  EXPECT_FALSE(fs::exists(p.outside / "x.lua"));
  EXPECT_EQ(read_file(p.outside / "x.zvt-restore-tmp"), "planted");
}

// Only a folder named WTF itself takes restore writes: a folder of that name further up does not
// make another folder one.
TEST(FsxBelow, StagingOnlyBelowAFolderNamedWtf) {
  TempDir dir;
  for (const fs::path& root : {dir / "wtf" / "game" / "Interface", dir / "WTF-old", dir / "game" / "wtf"}) {
    fs::create_directories(root);
    auto staged = fsx::stage_restore(*fsx::below(root, "Config.wtf"), "x");
    if (root.filename() == "wtf") {
      ASSERT_TRUE(staged) << root;
      fsx::discard_staged(*staged);
      continue;
    }
    ASSERT_FALSE(staged) << root;
    EXPECT_EQ(staged.error().text, "restore writes only go inside WTF");
    EXPECT_EQ(staged.error().code, std::errc::permission_denied);
    EXPECT_FALSE(fs::exists(root / "Config.zvt-restore-tmp"));
  }
}

}  // namespace
