/*
 * Tests the download step of an install. check_download_name decides whether a name is one plain
 * file name, and download_to and download_hashed fetch a manifest entry from a local release site
 * into a target path by way of a ".part" file beside it. The DownloadTo fixture gives each test a
 * temporary folder, a site that is waited on until it serves, a target inside a created
 * "downloads" folder, and an entry whose expected size is 10. Each test serves a body at the
 * entry's URL, runs the download, then checks the target's bytes, the returned size and digest,
 * the error text, and what became of the part file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fsx/fsx.h"
#include "install/download.h"
#include "support/release_site.h"
#include "support/serving.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

// The refused names are those that could reach outside the download folder or be cut short: empty,
// "." and "..", either kind of slash, a drive prefix and an embedded NUL. Dots inside a name are
// still accepted.
TEST(Download, NameMustBeOnePlainFileName) {
  // The nul case builds its string_view with an explicit length of 6 so the NUL stays inside the
  // name; built from the literal alone, the view would stop at "x".
  struct Case {
    const char* name;
    std::string_view file_name;
    bool plain;
  };
  const Case cases[] = {
      {"version_zip", "DuvuredErovo-2.0.0.zip", true},
      {"dots_inside", "a..b.zip", true},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot_dot", "..", false},
      {"slash", "sub/x.zip", false},
      {"backslash", "..\\x.zip", false},
      {"drive", "C:x.zip", false},
      {"nul", std::string_view("x\0.zip", 6), false},
  };
  for (const auto& c : cases) {
    // Without the trace, a failure in the loop would not say which case produced it.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(install::check_download_name(c.file_name).has_value(), c.plain);
  }
}

// tmp must stay declared before target, because members are initialised in declaration order and
// target is built from tmp.
struct DownloadTo : ::testing::Test {
  testing_support::TempDir tmp;
  testing_support::LoopbackReleaseSite site;
  fs::path target = tmp / "downloads/build.zip";
  // The 10 is the size the download is held to: a longer body is cut at 11 bytes, as the next test
  // shows.
  manifest::FileEntry entry{"build.zip", "/manager/files/1.0.0.zip", 10, std::string(64, '0')};

  void SetUp() override {
    // The test waits until the site serves before any test uses it, and creates the target's
    // folder so every test starts with that folder present.
    testing_support::wait_until_serving(site);
    fs::create_directories(target.parent_path());
  }
};

TEST_F(DownloadTo, StopsOneBytePastTheExpectedSize) {
  // 4 << 20 is a 4 MiB body against an expected size of 10. Reading stops at 11 bytes, one more
  // than the size, which is enough to show the body ran long. The call still succeeds and leaves
  // no part file.
  site.serve_file(entry.url, std::string(4 << 20, 'x'));
  ASSERT_TRUE(install::download_to(site.site(), entry, target));
  EXPECT_EQ(read_file(target), std::string(11, 'x'));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

// The digest taken while writing is that of the file written, also when the body runs long.
TEST_F(DownloadTo, DigestOfTheBytesWritten) {
  struct Case {
    const char* name;
    std::string served;
    std::string written;
  };
  // Size and sha256 must describe the bytes written, not the bytes served: the 1 MiB "long" body
  // yields an 11-byte file, and the digest is taken over those 11 bytes.
  const Case cases[] = {
      {"exact", "0123456789", "0123456789"},
      {"short", "0123", "0123"},
      {"long", std::string(1 << 20, 'y'), std::string(11, 'y')},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the same URL and target, so the new body replaces the last one and the
    // download overwrites the previous case's file.
    site.serve_file(entry.url, c.served);
    auto got = install::download_hashed(site.site(), entry, target);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(read_file(target), c.written);
    EXPECT_EQ(got->size, c.written.size());
    EXPECT_EQ(got->sha256, fsx::sha256_hex(c.written));
  }
}

TEST_F(DownloadTo, ReplacesAnEarlierFileAndTruncatesALeftOverPart) {
  write_file(target, "old archive");
  // The left-over part file is 100 bytes, longer than the new body. The target must still hold
  // exactly the 10 served bytes, with nothing of the part file's old tail.
  write_file(target.string() + ".part", std::string(100, 'p'));
  site.serve_file(entry.url, "0123456789");
  ASSERT_TRUE(install::download_to(site.site(), entry, target));
  EXPECT_EQ(read_file(target), "0123456789");
}

TEST_F(DownloadTo, NeverWritesThroughALinkedPartFile) {
  write_file(tmp / "elsewhere.txt", "keep me");
  // The part path is a symlink to another file. The download must fail instead of following it,
  // the linked file keeps its text, and no target is created.
  fs::create_symlink(tmp / "elsewhere.txt", target.string() + ".part");
  site.serve_file(entry.url, "0123456789");
  auto got = install::download_to(site.site(), entry, target);
  ASSERT_FALSE(got);
  EXPECT_EQ(read_file(tmp / "elsewhere.txt"), "keep me");
  EXPECT_FALSE(fs::exists(target));
}

// Each case forces one failure: an error status, a server that never answers, or a body that stops
// after 4 bytes. part_kept records whether the part file written just before the call survives. It
// does for the request failures; for the stalled body, writing had already begun, so the part no
// longer reads "earlier".
TEST_F(DownloadTo, FailuresSayWhereTheyHappened) {
  using std::chrono::milliseconds;
  testing_support::SilentServer silent;
  struct Case {
    const char* name;
    testing_support::Route route;
    bool silent_site;
    std::string error_start;
    bool part_kept;  // an earlier part file is left as it was
  };
  const Case cases[] = {
      {"status", {.status = 503, .body = "busy"}, false, "download failed (503 Service Unavailable)", true},
      {"not_found", {.status = 404, .body = "gone"}, false, "download failed (404 Not Found)", true},
      {"no_answer", {}, true, "download failed: ", true},
      // A body that stops arriving is reported by its own text, without the request prefix.
      {"body_stalls", {.body = "0123456789", .stall_after = 4}, false, "the website sent nothing for 1 seconds", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site.set_route(entry.url, c.route);
    net::ReleaseSite where = site.site();
    // Only the base URL is moved to the silent server, so the request goes out and no answer comes
    // within the 1000 ms response limit.
    if (c.silent_site) where.base_url = silent.base_url();
    // The part file is rewritten before every case, so part_kept is judged against this case
    // alone.
    write_file(target.string() + ".part", "earlier");
    where.limits.response = milliseconds(1000);
    where.limits.body_wait = milliseconds(1000);
    auto got = install::download_to(where, entry, target);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text.starts_with(c.error_start)) << got.error().text;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(read_file(target.string() + ".part") == "earlier", c.part_kept);
  }
}

// An empty body counts as a success. It becomes an empty target, and the part file is removed as
// with any other body.
TEST_F(DownloadTo, AnEmptyBodyGivesAnEmptyFile) {
  site.serve_file(entry.url, "");
  ASSERT_TRUE(install::download_to(site.site(), entry, target));
  EXPECT_EQ(read_file(target), "");
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

}  // namespace
