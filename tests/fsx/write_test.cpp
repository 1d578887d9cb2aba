/*
 * Tests write_atomic, which writes to a sibling whose extension is replaced by zvt-tmp and then
 * renames that sibling onto the target. The tests cover parent creation and replacement, and
 * refusals in a WTF folder that create nothing. They also check that a failed rename leaves its
 * sibling, that a sibling which is a link is never written through, and that concurrent writers
 * sharing one sibling never expose a torn file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fsx/fsx.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Missing parents are created, and a second write replaces the first. After success the sibling is
// gone.
TEST(FsxWrite, WriteAtomicCreatesParentsAndReplaces) {
  TempDir dir;
  const auto target = dir / "data/sub/settings.json";
  ASSERT_TRUE(fsx::write_atomic(target, "first version"));
  ASSERT_TRUE(fsx::write_atomic(target, "second"));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(dir / "data/sub/settings.zvt-tmp"));

  // A parent that is a file fails cleanly.
  write_file(dir / "plain", "p");
  // A parent that is a regular file makes both write_atomic and make_dirs fail, and the file keeps
  // its contents.
  EXPECT_FALSE(fsx::write_atomic(dir / "plain/settings.json", "x"));
  EXPECT_FALSE(fsx::make_dirs(dir / "plain"));
  EXPECT_EQ(read_file(dir / "plain"), "p");
}

TEST(FsxWrite, RefusalsTouchNothing) {
  TempDir dir;
  const auto in_wtf = dir / "game/WTF/Account/x.lua";
  auto refused = fsx::write_atomic(in_wtf, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "refusing to write inside a WTF folder: " + in_wtf.string());
  EXPECT_EQ(refused.error().code, std::errc::permission_denied);
  // The refusal comes before any parent folder is made, so not even "game" exists afterwards.
  EXPECT_FALSE(fs::exists(dir / "game"));
}

TEST(FsxWrite, FailedRenameLeavesSiblingAndTarget) {
  TempDir dir;
  // A non-empty folder where the file belongs makes the rename fail.
  const auto target = dir / "settings.json";
  write_file(target / "keep", "old");
  auto failed = fsx::write_atomic(target, "a long new version");
  ASSERT_FALSE(failed);
  // After the failed rename, the sibling holds the full new bytes and the folder in the target's
  // place is untouched.
  EXPECT_EQ(read_file(dir / "settings.zvt-tmp"), "a long new version");
  EXPECT_EQ(read_file(target / "keep"), "old");

  // The next write reuses and truncates the leftover sibling.
  fs::remove_all(target);
  ASSERT_TRUE(fsx::write_atomic(target, "short"));
  // "short" is shorter than the leftover sibling, so an exact match shows the sibling was
  // truncated before writing.
  EXPECT_EQ(read_file(target), "short");
  EXPECT_FALSE(fs::exists(dir / "settings.zvt-tmp"));
}

TEST(FsxWrite, NeverWritesThroughALinkedSibling) {
  TempDir dir;
  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "settings.zvt-tmp");
  // When the sibling name is a link, the write fails without writing to the link's target or
  // creating the target file.
  EXPECT_FALSE(fsx::write_atomic(dir / "settings.json", "new"));
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(FsxWrite, ConcurrentWritersLeaveOneWholeVersion) {
  TempDir dir;
  // settings.json and settings.txt share the sibling settings.zvt-tmp.
  const fs::path targets[] = {dir / "settings.json", dir / "settings.txt"};
  const std::string letters[] = {"abcd", "wxyz"};
  constexpr std::size_t size = 256 * 1024;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> writers;
  // Eight writers take turns on the two targets, and t / 2 picks each writer's letter: thread 5
  // writes 'y' to settings.txt. Every writer writes 256 KiB of one letter 20 times.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      const int which = t % 2;
      const std::string bytes(size, letters[which][static_cast<std::size_t>(t / 2)]);
      for (int round = 0; round < 20; ++round) {
        if (!fsx::write_atomic(targets[which], bytes)) ++failures;
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(targets[0]);
      // An empty read means the target does not exist yet. Any other read that is not 256 KiB of a
      // single byte counts as torn.
      if (!seen.empty() && (seen.size() != size || seen.find_first_not_of(seen[0]) != std::string::npos)) ++torn;
    }
  });
  for (auto& w : writers) w.join();
  // done is set only after all writers have joined, so the reader polls for the whole writing
  // period.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const std::string final_bytes = read_file(targets[which]);
    ASSERT_EQ(final_bytes.size(), size);
    // Each final file must be whole and written by one of its own target's writers: settings.json
    // never holds w to z.
    EXPECT_NE(letters[which].find(final_bytes[0]), std::string::npos);
    EXPECT_EQ(final_bytes.find_first_not_of(final_bytes[0]), std::string::npos);
  }
}

}  // namespace
