/*
 * Exercises the tree walkers and readers of fsx on real folders made in a TempDir: listing,
 * removing, moving, copying, reading and hashing, and resolved containment. Together these tests
 * pin down that links and special files are skipped or refused, and that paths in a WTF folder are
 * refused before anything changes. They also check that errors carry the text "reason (path)", and
 * that every walk handles chains deeper than the system path limit.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fsx/fsx.h"
#include "support/deep_chain.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Wraps list_tree for tests that expect success. A failure is recorded as a non-fatal expectation
// with its error text. The ternary calls error() only when the listing failed, and an empty vector
// is returned so the caller's comparison still runs.
std::vector<std::string> listed(const fs::path& root) {
  auto files = fsx::list_tree(root);
  EXPECT_TRUE(files) << (files ? "" : files.error().text);
  std::vector<std::string> texts;
  if (files) {
    texts = std::move(*files);
  }
  return texts;
}

// Entries are sorted component by component, not as whole strings. Plain byte order would put
// "a.xml" before "a/b.xml", because '.' sorts before '/'. By components, "a" sorts before "a.xml",
// so the files in folder a come first, and "Z.txt" leads because uppercase sorts before lowercase.
// The empty folder e adds nothing, and both links and the FIFO are left out.
TEST(FsxTree, ListTreeSortsByComponentsAndSkipsLinksAndSpecialFiles) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "b.xml", "b");
  write_file(root / "a.xml", "a");
  write_file(root / "a/c.toc", "c");
  write_file(root / "a/b.xml", "b");
  write_file(root / "Z.txt", "z");
  fs::create_directories(root / "e");
  write_file(dir / "outside/secret.txt", "s");
  fs::create_directory_symlink(dir / "outside", root / "linked");
  fs::create_symlink(dir / "outside/secret.txt", root / "linked.txt");
  // The FIFO is asserted into place so that a failed set-up is not mistaken for a listing fault.
  ASSERT_EQ(::mkfifo((root / "a/pipe").c_str(), 0600), 0);

  EXPECT_EQ(listed(root), (std::vector<std::string>{"Z.txt", "a/b.xml", "a/c.toc", "a.xml", "b.xml"}));
  // A linked root is followed: only links met inside are skipped.
  fs::create_directory_symlink(root, dir / "root-link");
  // Listing through a linked root yields the same five entries as listing the root itself.
  EXPECT_EQ(listed(dir / "root-link").size(), 5u);
}

// The caller's test sees each regular file once, in listing order, as its folder and its name;
// only what it keeps is listed. Links and special files never reach it.
TEST(FsxTree, ListTreeKeepsWhatTheCallersTestAccepts) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "b.xml", "b");
  write_file(root / "a.xml", "a");
  write_file(root / "a/c.toc", "c");
  write_file(root / "a/d/b.xml", "b");
  write_file(dir / "outside.xml", "o");
  fs::create_symlink(dir / "outside.xml", root / "a/linked.xml");
  ASSERT_EQ(::mkfifo((root / "a/pipe.xml").c_str(), 0600), 0);

  std::vector<std::string> seen;
  // The test receives each file's folder relative to the root, which is empty at the top level,
  // together with its name. Returning false drops the file from the result without stopping the
  // walk.
  auto files = fsx::list_tree(root, [&](const fsx::TreeFile& file) {
    seen.push_back(std::string(file.folder) + "|" + std::string(file.name));
    return file.name.ends_with(".xml");
  });
  ASSERT_TRUE(files) << files.error().text;
  // The linked and FIFO entries end in ".xml" yet are never shown to the test. "c.toc" comes
  // before "a/d/b.xml" because component "c.toc" sorts before "d".
  EXPECT_EQ(seen, (std::vector<std::string>{"a|c.toc", "a/d|b.xml", "|a.xml", "|b.xml"}));
  EXPECT_EQ(*files, (std::vector<std::string>{"a/d/b.xml", "a.xml", "b.xml"}));
}

// A missing root, a root that is a file, and a path below a file all list as empty with success,
// since listed expects no error.
TEST(FsxTree, ListTreeOfMissingOrFileRootIsEmpty) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_TRUE(listed(dir / "missing").empty());
  EXPECT_TRUE(listed(dir / "file").empty());
  EXPECT_TRUE(listed(dir / "file/below").empty());
}

// Links inside the tree are removed as links, so their targets outside the tree keep their
// contents.
TEST(FsxTree, RemoveTreeNeverFollowsLinks) {
  TempDir dir;
  write_file(dir / "outside/keep.txt", "keep");
  write_file(dir / "tree/a/b/c.txt", "c");
  fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
  fs::create_symlink(dir / "outside/keep.txt", dir / "tree/file-link");
  ASSERT_TRUE(fsx::remove_tree(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

  // A link given as the path is removed as a link.
  fs::create_directory_symlink(dir / "outside", dir / "top-link");
  ASSERT_TRUE(fsx::remove_tree(dir / "top-link"));
  EXPECT_FALSE(fs::is_symlink(dir / "top-link"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
}

// A missing path counts as already removed. A regular file is not a tree, so the call fails and
// leaves the file. A WTF path is refused with this exact text, and nothing below it is deleted.
TEST(FsxTree, RemoveTreeOfMissingSucceedsOfFileFailsInWtfRefused) {
  TempDir dir;
  EXPECT_TRUE(fsx::remove_tree(dir / "missing"));
  write_file(dir / "file.txt", "x");
  EXPECT_FALSE(fsx::remove_tree(dir / "file.txt"));
  EXPECT_TRUE(fs::exists(dir / "file.txt"));
  write_file(dir / "WTF/x", "x");
  auto refused = fsx::remove_tree(dir / "WTF");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "refusing to write inside a WTF folder: " + (dir / "WTF").string());
  EXPECT_TRUE(fs::exists(dir / "WTF/x"));
}

// Both paths lie in a WTF folder, and the message names the source, so the source is checked
// first. Moving onto an existing non-empty folder fails and leaves both sides unchanged.
TEST(FsxTree, MovePathRefusesSourceFirstAndKeepsBothOnFailure) {
  TempDir dir;
  auto refused = fsx::move_path(dir / "WTF/a", dir / "wtf/b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "refusing to write inside a WTF folder: " + (dir / "WTF/a").string());

  write_file(dir / "src/x", "new");
  write_file(dir / "dst/y", "old");
  EXPECT_FALSE(fsx::move_path(dir / "src", dir / "dst"));
  EXPECT_EQ(read_file(dir / "src/x"), "new");
  EXPECT_EQ(read_file(dir / "dst/y"), "old");

  ASSERT_TRUE(fsx::move_path(dir / "src", dir / "moved"));
  EXPECT_EQ(read_file(dir / "moved/x"), "new");
}

// The source is 200,003 bytes. The existing destination holds 300,000 bytes, so an untruncated
// copy would leave trailing 'x' bytes. A second copy goes to a path whose parents do not exist
// yet.
TEST(FsxTree, CopyFileStreamsTruncatesAndCreatesParents) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 200'003; ++i) big += static_cast<char>('a' + i % 26);
  write_file(dir / "big.dmp", big);
  write_file(dir / "out/deep/copy.dmp", std::string(300'000, 'x'));
  ASSERT_TRUE(fsx::copy_file(dir / "big.dmp", dir / "out/deep/copy.dmp"));
  EXPECT_EQ(read_file(dir / "out/deep/copy.dmp"), big);
  ASSERT_TRUE(fsx::copy_file(dir / "big.dmp", dir / "new/parents/copy.dmp"));
  EXPECT_EQ(read_file(dir / "new/parents/copy.dmp"), big);

  // Copying a file onto itself must not empty it.
  ASSERT_TRUE(fsx::copy_file(dir / "big.dmp", dir / "big.dmp"));
  EXPECT_EQ(read_file(dir / "big.dmp"), big);
}

// A FIFO and a folder are refused by all three readers, and the failed copy creates no file.
TEST(FsxTree, ReadersRefuseWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  for (const char* name : {"pipe", "folder"}) {
    SCOPED_TRACE(name);
    // A FIFO would block a reader forever; these must return at once.
    EXPECT_FALSE(fsx::copy_file(dir / name, dir / "copy"));
    EXPECT_FALSE(fsx::sha256_file(dir / name));
    EXPECT_FALSE(fsx::read_file(dir / name, 1024));
  }
  EXPECT_FALSE(fs::exists(dir / "copy"));
  // The FIFO gets its own "not a regular file" text, while the folder reports the system message
  // for EISDIR.
  EXPECT_EQ(fsx::read_file(dir / "pipe", 1024).error().text, "not a regular file (" + (dir / "pipe").string() + ")");
  EXPECT_EQ(fsx::read_file(dir / "folder", 1024).error().text, "Is a directory (" + (dir / "folder").string() + ")");

  write_file(dir / "ten", "0123456789");
  // The size limit is inclusive: a 10-byte file fails with a limit of 9 and reads with a limit of
  // 10.
  EXPECT_FALSE(fsx::read_file(dir / "ten", 9));
  auto read = fsx::read_file(dir / "ten", 10);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "0123456789");

  // A link is followed unless the caller refuses links.
  fs::create_symlink(dir / "ten", dir / "link");
  EXPECT_TRUE(fsx::read_file(dir / "link", 10));
  auto refused = fsx::read_file(dir / "link", 10, fsx::Links::refuse);
  ASSERT_FALSE(refused);
  // With links refused, opening the link fails with the system message for ELOOP, while the plain
  // file still reads.
  EXPECT_EQ(refused.error().text, "Too many levels of symbolic links (" + (dir / "link").string() + ")");
  EXPECT_TRUE(fsx::read_file(dir / "ten", 10, fsx::Links::refuse));
}

// Opening a device can act on it: a terminal opened by a session leader without one becomes its
// controlling terminal. The readers learn the type without opening the device for reading.
TEST(FsxTree, ReadersRefuseADeviceWithoutOpeningIt) {
  TempDir dir;
  // The work runs in a forked child so that setsid and any terminal it gains never touch the test
  // process. The child ends with _exit, which skips the test framework's exit handling in the
  // copied process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new session has no controlling terminal; exit codes say which step failed.
    if (::setsid() < 0) ::_exit(10);
    // The pseudo-terminal master is opened with O_NOCTTY, so only the readers' handling of the
    // slave could give the session a controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(11);
    const char* name = ::ptsname(master);
    if (name == nullptr) ::_exit(12);
    const fs::path terminal = name;
    const std::string refused = "not a regular file (" + terminal.string() + ")";
    auto read = fsx::read_file(terminal, 1024);
    if (read || read.error().text != refused) ::_exit(2);
    auto digest = fsx::sha256_file(terminal);
    if (digest || digest.error().text != refused) ::_exit(3);
    // The copy must both fail and leave no destination file behind.
    if (fsx::copy_file(terminal, dir / "copy") || fs::exists(dir / "copy")) ::_exit(4);
    // "/dev/tty" opens only for a process with a controlling terminal.
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ::_exit(tty < 0 ? 0 : 1);
  }
  int status = 0;
  // The parent requires a normal exit with code 0. Any other code tells which step in the child
  // failed.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a reader opened the terminal; 2-4: a reader's answer; 10-12: set-up";
}

// A missing source copies zero files with success and makes no destination. The count returned is
// the number of files copied, here 2.
TEST(FsxTree, CopyTree) {
  TempDir dir;
  auto none = fsx::copy_tree(dir / "missing", dir / "dest");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_FALSE(fs::exists(dir / "dest"));

  write_file(dir / "src/a.lua", "a");
  write_file(dir / "src/sub/b.toc", "b");
  auto copied = fsx::copy_tree(dir / "src", dir / "dest");
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, 2u);
  EXPECT_EQ(read_file(dir / "dest/sub/b.toc"), "b");

  // A WTF destination is refused with permission_denied, and no folder is created for it.
  auto refused = fsx::copy_tree(dir / "src", dir / "WTF");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::errc::permission_denied);
  EXPECT_FALSE(fs::exists(dir / "WTF"));
}

// A chain deeper than the system's path limit (2,500 levels of "d/" is 5,000 bytes), walked with
// a handful of descriptors: every walk goes through folder handles, one folder open at a time.
TEST(FsxTree, DeepChainsAreListedCopiedAndRemovedInFull) {
  TempDir dir;
  constexpr int levels = 2'500;
  const fs::path source = dir / "source";
  const fs::path copy = dir / "copy";
  // The cleanup object is given both roots before either chain exists.
  testing_support::ChainCleanup cleanup({source, copy});
  ASSERT_TRUE(testing_support::make_chain(
      source, levels, {{1, {"top.txt", "t"}}, {1'200, {"mid.lua", "m"}}, {levels, {"deep.lua", "d"}}}));
  // Deeper entries sort first. After the shared "d" components, the next component "d" sorts
  // before "mid.lua" and "top.txt". chain_path(1) followed by "/top.txt" is "d/top.txt".
  const std::vector<std::string> expected = {
      testing_support::chain_path(levels) + "/deep.lua",
      testing_support::chain_path(1'200) + "/mid.lua",
      "d/top.txt",
  };
  // The limit is created only after the chain is made, so only the fsx calls below run under it.
  testing_support::DescriptorLimit limit(32);

  EXPECT_EQ(listed(source), expected);
  auto copied = fsx::copy_tree(source, copy);
  ASSERT_TRUE(copied) << copied.error().text;
  EXPECT_EQ(*copied, 3u);
  EXPECT_EQ(listed(copy), expected);
  // The root and the relative path are passed separately, so the relative path of over 5,000 bytes
  // is reached below the root rather than opened whole.
  auto back = fsx::copy_file_below(copy, expected.front(), dir / "deep-back.lua");
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(read_file(dir / "deep-back.lua"), "d");

  for (const auto& top : {source, copy}) {
    auto removed = fsx::remove_tree(top);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(fs::exists(top));
  }
}

// The sizes are zero, exactly one 64 KiB piece, and two pieces plus 3 bytes. Each file digest must
// match the in-memory digest of the same bytes.
TEST(FsxTree, Sha256FileAcrossPieceBoundaries) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65536 * 2 + 3}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir / "f", bytes);
    auto digest = fsx::sha256_file(dir / "f");
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, fsx::sha256_hex(bytes));
  }
}

}  // namespace

namespace {

// Links resolved on both sides; a folder not made yet counts where its nearest existing parent
// leads, and ".." after a link climbs from where the link leads.
TEST(Fsx, LiesInsideResolved) {
  TempDir dir;
  const fs::path game = dir / "Games" / "_forever_";
  fs::create_directories(game / "WTF" / "Account");
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "Games" / "_forever_2");
  // into-wtf leads from home into the game's WTF folder, to-home leads from inside the game out to
  // home, and games-link is a second name for Games.
  fs::create_directory_symlink(game / "WTF", dir / "home" / "into-wtf");
  fs::create_directory_symlink(dir / "home", dir / "Games" / "_forever_" / "to-home");
  fs::create_directory_symlink(dir / "Games", dir / "games-link");
  struct Case {
    const char* name;
    fs::path folder;
    fs::path outer;
    bool inside;
  };
  // For dot_dot_after_a_link, into-wtf resolves to _forever_/WTF. From there ".." goes to
  // _forever_, then Games, then dir, so x ends up in dir, outside the game. "_forever_2" shares a
  // string prefix with "_forever_" but is not below it.
  const Case cases[] = {
      {"plain_outside", dir / "home" / "Documents" / "out", game, false},
      {"plain_inside_not_made_yet", game / "Backups" / "x", game, true},
      {"the_folder_itself", game, game, true},
      {"link_into_wtf", dir / "home" / "into-wtf", game, true},
      {"not_made_yet_below_a_link", dir / "home" / "into-wtf" / "a" / "b", game, true},
      {"link_out_of_the_game", game / "to-home" / "x", game, false},
      {"dot_dot_after_a_link", dir / "home" / "into-wtf" / ".." / ".." / ".." / "x", game, false},
      {"sibling_with_a_longer_name", dir / "Games" / "_forever_2", game, false},
      {"game_reached_through_a_link", dir / "home" / "into-wtf", dir / "games-link" / "_forever_", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fsx::lies_inside_resolved(c.folder, c.outer), c.inside);
  }
}

}  // namespace
