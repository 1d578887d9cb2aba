/*
 * Tests archive::unzip_build, which reads a zip and checks each entry's name, type and declared
 * size. It then writes the files below a destination and returns the written relative paths, or an
 * ArchiveError holding a kind and a text. The Unzip fixture writes a built zip to build.zip in a
 * temporary directory and unpacks it into staging/new. It passes that same folder as the folder
 * from which the WTF rule is judged. Cases cover name normalising and refusals, the entry-count
 * and size caps, content that disagrees with its header, write failures, unreadable input, 64-bit
 * end records, caller-chosen top folders and the number of read calls made.
 */
#include "archive/unzip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fsx/fsx.h"
#include "paths/folders.h"
#include "support/addons_places.h"
#include "support/random_bytes.h"
#include "support/read_calls.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using archive::ArchiveError;

using Kind = archive::ArchiveError::Kind;
using testing_support::BuiltZip;
using testing_support::build_zip;
using testing_support::patch_zip;
using testing_support::TempDir;
using testing_support::ZipEntry;
using testing_support::ZipField;

// 64 MiB, that is 64 × 1024 × 1024 = 67,108,864 bytes. DeclaredSizeCaps shows this is the largest
// declared size one entry may have. Sixteen such entries, 1 GiB in all, sit exactly at the cap on
// the sum.
constexpr std::uint32_t mib64 = 67'108'864;

class Unzip : public ::testing::Test {
 protected:
  fs::path archive() const { return dir_ / "build.zip"; }
  fs::path out() const { return dir_ / "staging" / "new"; }

  // Rewrites build.zip on every call, so a case never reads an earlier case's archive. The last
  // argument makes the destination itself the folder the WTF rule is judged from.
  std::expected<std::vector<fs::path>, ArchiveError> unzip(const BuiltZip& zip) {
    testing_support::write_file(archive(), zip.bytes);
    return archive::unzip_build(archive(), out(), paths::addon_folders, out());
  }
  std::expected<std::vector<fs::path>, ArchiveError> unzip(const std::vector<ZipEntry>& entries) {
    return unzip(build_zip(entries));
  }

  TempDir dir_;
};

// A named entry with a small default body, so each name case writes a real file whose content can
// be read back and compared.
ZipEntry file(std::string name, std::string data = "x = 1\n") { return ZipEntry{std::move(name), std::move(data)}; }

TEST_F(Unzip, EntryNames) {
  struct Case {
    const char* label;
    ZipEntry entry;
    // When refused, `path` holds the stored name exactly as the zip has it. So
    // "DuvuredErovo\\..\\x.lua" keeps its backslashes, and a NUL byte shows as the two characters
    // \0.
    std::optional<Kind> refusal;  // none: unpacks to `path`
    std::string path;             // written path, or the text carried by the refusal
  };
  // The mode holds the Unix file-type bits: 0100644 marks a regular file and is accepted, while
  // 0120777 marks a symbolic link and is refused as unsafe_path.
  auto unix_entry = [](std::string name, std::uint32_t mode) {
    ZipEntry e = file(std::move(name));
    e.unix_mode = mode;
    return e;
  };
  // Sets the entry's UTF-8 name flag. Without it the same bytes are read as code page 437 and
  // unpack under a different name, as the two "utf-8" rows show.
  auto utf8_entry = [](std::string name) {
    ZipEntry e = file(std::move(name));
    e.utf8_flag = true;
    return e;
  };
  const std::vector<Case> cases = {
      {"dot part", file("DuvuredErovo/./x.lua"), {}, "DuvuredErovo/x.lua"},
      {"empty part", file("DuvuredErovo//x.lua"), {}, "DuvuredErovo/x.lua"},
      {"backslash", file("DuvuredErovo\\x.lua"), {}, "DuvuredErovo/x.lua"},
      {"other top folder", file("DuvuredErovo_Nav_EK/a/b.tga"), {}, "DuvuredErovo_Nav_EK/a/b.tga"},
      {"upper-case extension", file("DuvuredErovo/X.LUA"), {}, "DuvuredErovo/X.LUA"},
      {"readme", file("DuvuredErovo/README"), {}, "DuvuredErovo/README"},
      {"dotted stem", file("DuvuredErovo/.a.lua"), {}, "DuvuredErovo/.a.lua"},
      {"code page 437 name", file("DuvuredErovo/\x82t\xe9.lua"), {}, "DuvuredErovo/\u00e9t\u0398.lua"},
      // Valid UTF-8 bytes without the flag are still code page 437.
      {"unflagged utf-8 bytes", file("DuvuredErovo/\xc3\xa9.lua"), {}, "DuvuredErovo/\u251c\u2310.lua"},
      {"flagged utf-8", utf8_entry("DuvuredErovo/\xc3\xa9.lua"), {}, "DuvuredErovo/\u00e9.lua"},
      {"unix regular file", unix_entry("DuvuredErovo/x.lua", 0100644), {}, "DuvuredErovo/x.lua"},
      {"unix link", unix_entry("DuvuredErovo/x.lua", 0120777), Kind::unsafe_path, "DuvuredErovo/x.lua"},
      {"dot-dot part", file("DuvuredErovo/../x.lua"), Kind::unsafe_path, "DuvuredErovo/../x.lua"},
      {"dot-dot behind backslash", file("DuvuredErovo\\..\\x.lua"), Kind::unsafe_path, "DuvuredErovo\\..\\x.lua"},
      {"leading slash", file("/DuvuredErovo/x.lua"), Kind::unsafe_path, "/DuvuredErovo/x.lua"},
      {"leading backslash", file("\\DuvuredErovo\\x.lua"), Kind::unsafe_path, "\\DuvuredErovo\\x.lua"},
      {"drive letter", file("C:DuvuredErovo/x.lua"), Kind::unsafe_path, "C:DuvuredErovo/x.lua"},
      {"colon inside", file("DuvuredErovo/x.lua:stream"), Kind::unsafe_path, "DuvuredErovo/x.lua:stream"},
      // The reader shows a NUL inside a name as a space; the refusal shows the stored name.
      {"nul byte", file(std::string("DuvuredErovo/a") + '\0' + "b.lua"), Kind::unsafe_path, "DuvuredErovo/a\\0b.lua"},
      {"part ending in space", file("DuvuredErovo/sub /x.lua"), Kind::unsafe_path, "DuvuredErovo/sub /x.lua"},
      {"last part ending in dot", file("DuvuredErovo/x.lua."), Kind::unsafe_path, "DuvuredErovo/x.lua."},
      {"nothing left", file("./."), Kind::unsafe_path, "./."},
      {"top folder case", file("duvurederovo/x.lua"), Kind::unexpected_folder, "duvurederovo/x.lua"},
      {"unknown top folder", file("Other/x.lua"), Kind::unexpected_folder, "Other/x.lua"},
      {"top-level file named as folder", file("DuvuredErovo"), Kind::unexpected_folder, "DuvuredErovo"},
      {"top-level readme", file("README"), Kind::unexpected_folder, "README"},
      {"lower-case readme", file("DuvuredErovo/readme"), Kind::type_not_allowed, "DuvuredErovo/readme"},
      {"dot file", file("DuvuredErovo/.gitignore"), Kind::type_not_allowed, "DuvuredErovo/.gitignore"},
      {"exe", file("DuvuredErovo/x.exe"), Kind::type_not_allowed, "DuvuredErovo/x.exe"},
      {"nul hiding an exe", file(std::string("DuvuredErovo/x.lua") + '\0' + ".exe"), Kind::unsafe_path,
       "DuvuredErovo/x.lua\\0.exe"},
  };
  // The destination is removed before each case, so the nothing-written check on refusal sees only
  // what this case did.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out());
    const auto result = unzip({c.entry});
    if (!c.refusal) {
      ASSERT_TRUE(result.has_value()) << archive::error_text(result.error());
      // A one-entry zip that passes gives exactly one path, normalised to forward slashes with "."
      // and empty parts dropped.
      ASSERT_EQ(*result, std::vector<fs::path>{fs::path(c.path)});
      EXPECT_EQ(testing_support::read_file(out() / c.path), c.entry.data);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, *c.refusal);
      EXPECT_EQ(result.error().text, c.path);
      // Refusals come from the check pass over all entries, so not even the destination folder is
      // created.
      EXPECT_FALSE(fs::exists(out())) << "nothing may be written before every entry passed";
    }
  }
}

// Entries ending in "/" or "\" are folder entries. They are skipped and not judged against the
// allowed top folders, so "Other/" alone creates nothing. A file below such a folder is still
// judged, and "Other/x.lua" is refused with the unexpected-folder text.
TEST_F(Unzip, FolderEntriesAreSkippedButTheirFilesChecked) {
  auto ok = unzip({ZipEntry{"Other/", ""}, ZipEntry{"Other\\deep\\", ""}, file("DuvuredErovo/a/b.lua")});
  ASSERT_TRUE(ok.has_value()) << archive::error_text(ok.error());
  EXPECT_EQ(*ok, std::vector<fs::path>{"DuvuredErovo/a/b.lua"});
  EXPECT_FALSE(fs::exists(out() / "Other"));

  auto refused = unzip({ZipEntry{"Other/", ""}, file("Other/x.lua")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(archive::error_text(refused.error()), "unexpected folder in the zip: Other/x.lua");
}

// A zip with only a folder entry still creates the destination, left empty, and returns no paths.
TEST_F(Unzip, ArchiveWithoutFilesGivesAnEmptyDestination) {
  auto result = unzip({ZipEntry{"DuvuredErovo/", ""}});
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(fs::is_directory(out()));
  EXPECT_TRUE(fs::is_empty(out()));
}

// "DuvuredErovo/x.lua" and "DuvuredErovo\x.lua" normalise to the same path, yet neither is refused
// as a duplicate. Both are written, both paths are returned, and the file ends up holding the
// later entry's data.
TEST_F(Unzip, DuplicateNamesBothWriteAndTheLaterWins) {
  auto result = unzip({file("DuvuredErovo/x.lua", "first"), file("DuvuredErovo\\x.lua", "second")});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, (std::vector<fs::path>{"DuvuredErovo/x.lua", "DuvuredErovo/x.lua"}));
  EXPECT_EQ(testing_support::read_file(out() / "DuvuredErovo/x.lua"), "second");
}

// 4,999 folder entries plus one file make 5,000 entries, which pass and write one path. Inserting
// "../unsafe.lua" at the front makes 5,001. The result is then too_large rather than unsafe_path,
// which shows the count is judged before any entry's name, and nothing is written.
TEST_F(Unzip, EntryCountIsCheckedBeforeAnyEntry) {
  std::vector<ZipEntry> entries(4999, ZipEntry{"DuvuredErovo/", ""});
  entries.push_back(file("DuvuredErovo/x.lua"));
  auto at_cap = unzip(entries);
  ASSERT_TRUE(at_cap.has_value()) << archive::error_text(at_cap.error());
  EXPECT_EQ(at_cap->size(), 1u);

  fs::remove_all(out());
  entries.insert(entries.begin(), file("../unsafe.lua"));
  auto over = unzip(entries);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(archive::error_text(over.error()), "the zip is too large or has too many files");
  EXPECT_FALSE(fs::exists(out()));
}

// Declared sizes are patched, so no large data is needed. An entry that passes the caps still
// fails while extracting, because its content is shorter than declared.
TEST_F(Unzip, DeclaredSizeCaps) {
  // Each value patches one entry's declared uncompressed size. The real content is always the
  // single byte "x", so an entry that passes the caps later fails as io.
  struct Case {
    const char* label;
    std::vector<std::uint32_t> declared;  // one small entry per value, patched to that size
    Kind expected;
  };
  const std::vector<Case> cases = {
      {"entry at the cap", {mib64}, Kind::io},
      {"entry one byte over", {1, mib64 + 1}, Kind::too_large},
      {"sum at the cap", std::vector<std::uint32_t>(16, mib64), Kind::io},
      {"sum one byte over", [] {
         std::vector<std::uint32_t> v(16, mib64);
         v.push_back(1);
         return v;
       }(),
       Kind::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out());
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < c.declared.size(); ++i) {
      entries.push_back(file("DuvuredErovo/f" + std::to_string(i) + ".txt", "x"));
    }
    BuiltZip zip = build_zip(entries);
    for (std::size_t i = 0; i < c.declared.size(); ++i) patch_zip(zip, i, ZipField::uncompressed_size, c.declared[i]);
    const auto result = unzip(zip);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.expected) << archive::error_text(result.error());
    // The destination exists only in the io cases. There the caps passed and writing began before
    // the short content failed. A too_large refusal comes before anything is written, even in the
    // case whose first entry is a valid 1-byte file.
    EXPECT_EQ(fs::exists(out()), c.expected == Kind::io);
  }
}

// Entry 1 holds 100,000 bytes of 'a' and has one header field patched; entry 0 is small and
// already written when entry 1 fails. A declared size of 10 stops inflating or copying as
// too_large. A declared size of 200,000 ends early as io with "fewer bytes", and a wrong CRC gives
// io with "CRC". The earlier file stays, and no part of the failing file is left behind.
TEST_F(Unzip, ContentMustMatchItsHeader) {
  struct Case {
    const char* label;
    bool deflate;
    ZipField field;
    std::uint32_t value;
    Kind expected;
    const char* text;  // part of the error text
  };
  const std::string data(100'000, 'a');
  const std::vector<Case> cases = {
      {"inflates past its declared size", true, ZipField::uncompressed_size, 10, Kind::too_large, "too large"},
      {"stored past its declared size", false, ZipField::uncompressed_size, 10, Kind::too_large, "too large"},
      {"shorter than declared", true, ZipField::uncompressed_size, 200'000, Kind::io, "fewer bytes"},
      {"crc mismatch", true, ZipField::crc, 1234, Kind::io, "CRC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out());
    ZipEntry entry = file("DuvuredErovo/big.txt", data);
    entry.deflate = c.deflate;
    BuiltZip zip = build_zip({file("DuvuredErovo/first.lua"), entry});
    patch_zip(zip, 1, c.field, c.value);
    const auto result = unzip(zip);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.expected);
    EXPECT_NE(archive::error_text(result.error()).find(c.text), std::string::npos)
        << archive::error_text(result.error());
    EXPECT_TRUE(fs::exists(out() / "DuvuredErovo/first.lua")) << "earlier files stay";
    EXPECT_FALSE(fs::exists(out() / "DuvuredErovo/big.txt"));
  }
}

TEST_F(Unzip, WritingFailures) {
  // Passes the name rules, then meets the WTF refusal while writing.
  auto wtf = unzip({file("DuvuredErovo/first.lua"), file("DuvuredErovo/WTF/x.lua")});
  ASSERT_FALSE(wtf.has_value());
  EXPECT_EQ(wtf.error().kind, Kind::io);
  EXPECT_EQ(archive::error_text(wtf.error()),
            "refusing to write inside a WTF folder: " + (out() / "DuvuredErovo/WTF/x.lua").string());
  EXPECT_TRUE(fs::exists(out() / "DuvuredErovo/first.lua"));

  // A later entry needs a folder where an earlier one wrote a file.
  fs::remove_all(out());
  // "a.lua" is written as a file, so creating "a.lua" as the folder for "a.lua/b.lua" fails as io.
  auto clash = unzip({file("DuvuredErovo/a.lua"), file("DuvuredErovo/a.lua/b.lua")});
  ASSERT_FALSE(clash.has_value());
  EXPECT_EQ(clash.error().kind, Kind::io);

  // The destination's parent is a file.
  fs::remove_all(dir_ / "staging");
  // With "staging" a plain file, the destination staging/new cannot be created, which is also
  // reported as io.
  testing_support::write_file(dir_ / "staging", "not a folder");
  auto blocked = unzip({file("DuvuredErovo/a.lua")});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().kind, Kind::io);
}

// A missing file fails to open and counts as io, not unreadable. Bytes that are not a zip are
// unreadable with a fixed lead-in, and so is a name flagged as UTF-8 whose bytes are not UTF-8.
TEST_F(Unzip, UnreadableArchives) {
  auto missing = archive::unzip_build(dir_ / "missing.zip", out(), paths::addon_folders, out());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::io);

  testing_support::write_file(archive(), "this is not a zip archive at all");
  auto garbage = archive::unzip_build(archive(), out(), paths::addon_folders, out());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error().kind, Kind::unreadable);
  EXPECT_TRUE(archive::error_text(garbage.error()).starts_with("the zip could not be read: "));

  // A name flagged as UTF-8 that is not.
  ZipEntry bad = file("DuvuredErovo/\xff.lua");
  bad.utf8_flag = true;
  auto flagged = unzip({bad});
  ASSERT_FALSE(flagged.has_value());
  EXPECT_EQ(flagged.error().kind, Kind::unreadable);
}

// Raw names are read from the directory that the 64-bit end record points to.
TEST_F(Unzip, ArchiveWithA64BitEndRecord) {
  // The same two entries built with a zip64 end record unpack normally. The NUL-name case shows
  // the walk over raw names finds the directory through the 64-bit record, since the name is still
  // refused as unsafe_path.
  auto ok = unzip(build_zip({file("DuvuredErovo/a.lua"), file("DuvuredErovo/b.lua")}, testing_support::ZipEnd::zip64));
  ASSERT_TRUE(ok.has_value()) << archive::error_text(ok.error());
  EXPECT_EQ(ok->size(), 2u);

  fs::remove_all(out());
  auto nul = unzip(build_zip({file("DuvuredErovo/a.lua"), file(std::string("DuvuredErovo/b") + '\0' + ".lua")},
                             testing_support::ZipEnd::zip64));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, Kind::unsafe_path);
}

// Unpacking into a staging folder of an AddOns folder judges the path below the folder holding the
// game folder: a home folder named "wtf" above the game is no WTF folder, a WTF folder above the
// AddOns folder is.
TEST_F(Unzip, TheWtfRuleLooksBelowTheFolderHoldingTheGame) {
  // One archive is reused for every place; each row of addons_places gives an AddOns path and
  // whether writing there must succeed. The rule folder comes from fsx::addons_rule_folder rather
  // than the destination.
  testing_support::write_file(archive(), build_zip({file("DuvuredErovo/a.lua")}).bytes);
  for (const auto& c : testing_support::addons_places) {
    SCOPED_TRACE(c.name);
    const fs::path addons = dir_ / c.addons;
    const fs::path staging = addons / ".RevodizUriveZizivar-staging" / "1";
    fs::create_directories(staging);
    auto written = archive::unzip_build(archive(), staging / "new", paths::addon_folders,
                                        fsx::addons_rule_folder(addons));
    EXPECT_EQ(written.has_value(), c.writes);
    if (!c.writes) {
      EXPECT_EQ(archive::error_text(written.error()),
                "refusing to write inside a WTF folder: " + (staging / "new").string());
      // A WTF refusal names staging/new itself and leaves the staging folder empty, so the check
      // happens before that folder is made.
      EXPECT_TRUE(fs::is_empty(staging));
    }
  }
}

// The allowed top folders are an argument: the same archive unpacks with a one-name list holding
// its folder, and is refused as unexpected_folder with paths::addon_folders.
TEST_F(Unzip, AllowedTopFoldersComeFromTheCaller) {
  testing_support::write_file(archive(), build_zip({file("VivivadEzudu_Vodi/a.blp", "data")}).bytes);
  const std::array<std::string_view, 1> pack{"VivivadEzudu_Vodi"};
  auto ok = archive::unzip_build(archive(), out(), pack, out());
  ASSERT_TRUE(ok.has_value());
  auto refused = archive::unzip_build(archive(), out(), paths::addon_folders, out());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::unexpected_folder);
}

// The build is read a quarter MiB at a time: one read call per piece of the file, one more where a
// file's header lies outside the piece held, and the end of the file read once more by the zip
// reader and once by the walk over the raw names. The zip reader's own file reader makes one call
// per 4 KiB.
TEST_F(Unzip, ReadsTheArchiveInLargePieces) {
  // A fixed seed keeps the entry bytes, and so the archive size and the expected count, the same
  // on every run.
  std::mt19937_64 random(5);
  std::vector<ZipEntry> entries;
  for (int k = 0; k < 6; ++k) {
    ZipEntry e = file("DuvuredErovo/art" + std::to_string(k) + ".blp",
                      testing_support::random_bytes(random, k % 2 == 0 ? 700'000 : 90'000));
    e.deflate = k % 3 != 0;
    entries.push_back(std::move(e));
  }
  const BuiltZip zip = build_zip(entries);
  testing_support::write_file(archive(), zip.bytes);
  // Ceiling division by 262,144 bytes, a quarter MiB. For example, a 1,000,000-byte file gives
  // (1,000,000 + 262,143) / 262,144 = 4 pieces.
  const std::uint64_t pieces = (zip.bytes.size() + 262'143) / 262'144;
  std::optional<std::expected<std::vector<fs::path>, ArchiveError>> written;
  const auto calls = testing_support::read_calls_of(
      [&] { written = archive::unzip_build(archive(), out(), paths::addon_folders, out()); });
  // read_calls_of gives no value where the count cannot be read; the test is then skipped rather
  // than passed on an unchecked bound.
  if (!calls) GTEST_SKIP() << "the kernel keeps no count of read calls";
  ASSERT_TRUE(written->has_value()) << archive::error_text(written->error());
  EXPECT_EQ(testing_support::read_file(out() / "DuvuredErovo" / "art4.blp"), entries[4].data);
  // The bound allows one call per piece, one more per entry for a header outside the held piece,
  // and two for the end of the file.
  EXPECT_LE(*calls, pieces + entries.size() + 2);
}

}  // namespace
