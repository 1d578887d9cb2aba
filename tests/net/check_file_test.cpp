/*
 * Tests net::check_file, which compares a file on disk with a manifest FileEntry by size and by
 * SHA-256 hex digest. Each mismatch text names the actual value before the expected one, and a
 * file that cannot be opened gives a file error naming the path.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "fsx/fsx.h"
#include "manifest/manifest.h"
#include "net/check_file.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

TEST(CheckFile, SizeThenDigestAgainstTheEntry) {
  TempDir dir;
  write_file(dir / "ten", "0123456789");
  // The digest is computed from the same ten bytes the file holds, so "match" succeeds; sha256_hex
  // yields it in lowercase.
  const std::string digest = fsx::sha256_hex("0123456789");
  std::string upper = digest;
  // Same digest, other letter case: it is expected to mismatch, so digests are compared as exact
  // text, not as hex values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    const char* file;
    std::uint64_t size;
    std::string sha256;
    std::string text;  // empty: success
  };
  const Case cases[] = {
      {"size_first_actual_then_expected", "ten", 11, digest,
       "the download does not match the manifest: size 10 is not 11"},
      {"digest_compared_as_text", "ten", 10, upper,
       "the download does not match the manifest: SHA-256 " + digest + " is not " + upper},
      {"match", "ten", 10, digest, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the size and digest vary; name and url appear in none of the expected texts.
    auto checked = net::check_file(dir / c.file, manifest::FileEntry{"x.zip", "/x.zip", c.size, c.sha256});
    if (c.text.empty()) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text, c.text);
    }
  }
  auto missing = net::check_file(dir / "missing", manifest::FileEntry{"x.zip", "/x.zip", 1, digest});
  ASSERT_FALSE(missing);
  // The system's message is followed by the path in parentheses.
  EXPECT_EQ(missing.error().text, "file error: No such file or directory (" + (dir / "missing").string() + ")");
}

}  // namespace
