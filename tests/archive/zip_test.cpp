/*
 * Tests the archive writer and reader through libzip. build_zip builds an archive in memory from
 * name and byte pairs, and write_zip_files streams files on disk into an opened zip_t using a
 * number of workers. Each archive is opened again from its bytes and checked entry by entry
 * against its inputs, with read_entry_capped reading each entry at an exact declared length. The
 * tests cover entry order and the fixed time, a length other than the declared one, sizes on
 * either side of the writer's piece boundary, inputs that cannot be opened, and a lowered
 * open-file limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_entry.h"
#include "archive/zip_files.h"
#include "archive/zip_write.h"
#include "support/temp_dir.h"

namespace {

// zip_discard closes the archive without writing anything back, which suits archives that are only
// read.
struct Closer {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The written archive opened again from its bytes.
std::unique_ptr<zip_t, Closer> reopen(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // A last argument of 0 leaves the buffer owned by the caller, so `bytes` must outlive the
  // returned archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // A source that was opened passes to the archive; one that failed to open is still ours and is
  // freed here.
  if (!z && source) zip_source_free(source);
  zip_error_fini(&error);
  return std::unique_ptr<zip_t, Closer>(z);
}

struct Entry {
  std::string name;
  std::string bytes;
};

// Every entry in order: its name, deflated, a regular file of mode 0644 made on Unix, and its
// bytes (the reader checks the CRC at the end of the entry).
void expect_entries(zip_t* z, const std::vector<Entry>& want) {
  // Index k is compared with want[k], so the archive must keep the order of its inputs.
  for (zip_uint64_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(want[k].name);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, k, 0, &st), 0);
    EXPECT_EQ(std::string(st.name), want[k].name);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(z, k, 0, &host, &attributes), 0);
    EXPECT_EQ(host, ZIP_OPSYS_UNIX);
    // The upper 16 bits of the Unix external attributes hold st_mode, so this expects a regular
    // file with permission bits 0644.
    EXPECT_EQ(attributes >> 16, S_IFREG | 0644u);
    // Passing the size from the central directory as the cap means a correct entry reads back
    // whole.
    const auto content = archive::read_entry_capped(z, k, st.size);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == want[k].bytes);
  }
}


TEST(Zip, WrittenEntriesReadBackInOrderWithFixedTimeAndMode) {
  std::string long_text;
  // About 150 KB of text built from 97 recurring lines, so it deflates to far less than its size.
  for (int i = 0; i < 20000; ++i) long_text += "line " + std::to_string(i % 97) + "\n";
  const std::vector<archive::ZipInput> entries{
      {"manifest.json", "{}"}, {"wtf/empty.lua", ""}, {"wtf/Account/long.lua", long_text}};
  const auto bytes = archive::build_zip(entries, 3);
  ASSERT_TRUE(bytes);
  const auto z = reopen(*bytes);
  ASSERT_TRUE(z);
  ASSERT_EQ(zip_get_num_entries(z.get(), 0), 3);
  std::vector<Entry> want;
  for (const auto& e : entries) want.push_back({std::string(e.name), std::string(e.bytes)});
  expect_entries(z.get(), want);
  // The time is 1980-01-01 00:00 (a DOS time, read back as local time), whatever the clock says.
  std::tm midnight{};
  // tm_year counts from 1900, and value-initialisation leaves the month, hour and minute at zero.
  midnight.tm_year = 80;
  midnight.tm_mday = 1;
  // -1 lets mktime decide daylight saving itself, so the comparison holds in any time zone.
  midnight.tm_isdst = -1;
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(z.get(), 0, 0, &st), 0);
  ASSERT_TRUE(st.valid & ZIP_STAT_MTIME);
  EXPECT_EQ(st.mtime, std::mktime(&midnight));
}

TEST(Zip, CappedReaderRefusesAnyOtherLength) {
  const auto bytes = archive::build_zip({{"a.txt", "hello"}}, 1);
  ASSERT_TRUE(bytes);
  const auto z = reopen(*bytes);
  ASSERT_TRUE(z);
  struct Case {
    const char* name;
    std::uint64_t declared;
    archive::EntryReadFailure failure;
  };
  // For the 5-byte "hello", a cap of 4 or 0 finds more bytes than declared, and a cap of 6 finds
  // the entry ending early.
  const Case cases[] = {
      {"declared_shorter", 4, archive::EntryReadFailure::too_long},
      {"declared_longer", 6, archive::EntryReadFailure::too_short},
      {"declared_empty", 0, archive::EntryReadFailure::too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = archive::read_entry_capped(z.get(), 0, c.declared);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().failure, c.failure);
  }
  // The archive holds only index 0, so index 7 fails when the entry is opened, before any length
  // check.
  const auto missing = archive::read_entry_capped(z.get(), 7, 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().failure, archive::EntryReadFailure::open);
  EXPECT_FALSE(missing.error().text.empty());
}

}  // namespace

namespace {

// A zip of files written piece by piece: every size around the piece boundaries, text that
// refers back across them, and bytes that do not compress.
TEST(Zip, FileEntriesStreamedInPiecesReadBackWhole) {
  testing_support::TempDir tmp;
  // The sizes below are placed around this value, so it must match the writer's piece size.
  constexpr std::size_t piece = 256 * 1024;  // the writer's piece
  std::string text;
  // The text grows past three pieces plus 12345 bytes, so the last case spans four pieces, and its
  // repeats reach back across piece boundaries.
  for (int i = 0; text.size() < 3 * piece + 12345; ++i) text += "quest " + std::to_string(i % 1013) + " lantern\n";
  std::string noise(piece + 7, '\0');
  std::uint32_t x = 12345;
  // A linear congruential generator with a fixed seed gives the same bytes on each run, and it
  // keeps only the top byte of each step.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {{"raw/empty.lua", ""},
                                   {"raw/small.lua", "DuvuredErovoDB = {}\n"},
                                   {"raw/one-piece.lua", text.substr(0, piece)},
                                   {"raw/one-piece-and-one.lua", text.substr(0, piece + 1)},
                                   {"raw/three-and-a-bit.lua", text},
                                   {"raw/noise.bin", noise}};
  std::vector<archive::ZipFileInput> inputs;
  for (const Case& c : cases) {
    testing_support::write_file(tmp / c.name, c.bytes);
    inputs.push_back({c.name, tmp / c.name});
  }
  const auto zip_path = tmp / "out.zip";
  // ZIP_TRUNCATE starts each worker count on a new archive, and both counts must give the same
  // entries.
  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    int code = 0;
    zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    // The test never closes z and reads the file right after this call, so the archive must be
    // complete on disk when the call returns.
    const auto written = archive::write_zip_files(z, inputs, workers);
    ASSERT_TRUE(written) << written.error().text;
    const std::string bytes = testing_support::read_file(zip_path);
    const auto back = reopen(bytes);
    ASSERT_TRUE(back);
    ASSERT_EQ(zip_get_num_entries(back.get(), 0), static_cast<zip_int64_t>(cases.size()));
    std::vector<Entry> want;
    for (const Case& c : cases) want.push_back({c.name, c.bytes});
    expect_entries(back.get(), want);
  }
}

TEST(Zip, FileEntriesThatCannotBeOpenedFailWithTheirPath) {
  testing_support::TempDir tmp;
  testing_support::write_file(tmp / "real.lua", "x");
  std::filesystem::create_symlink(tmp / "real.lua", tmp / "link.lua");
  // A blocking open of a FIFO for reading waits for a writer, so a writer that opened it that way
  // would hang this test instead of failing.
  ASSERT_EQ(::mkfifo((tmp / "pipe.lua").c_str(), 0600), 0);
  for (const char* name : {"missing.lua", "link.lua", "pipe.lua"}) {
    SCOPED_TRACE(name);
    int code = 0;
    zip_t* z = zip_open((tmp / "out.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    // The readable entry comes first, so the failure has to be reported for the second entry, with
    // its path.
    const auto written = archive::write_zip_files(z, {{"a.lua", tmp / "real.lua"}, {name, tmp / name}}, 2);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().read);
    EXPECT_EQ(written.error().entry, name);
    EXPECT_NE(written.error().text.find((tmp / name).string()), std::string::npos) << written.error().text;
  }
}

// A harvest may hold more files than the process may have open at once.
TEST(Zip, FileEntriesNeedNotBeOpenTogether) {
  testing_support::TempDir tmp;
  constexpr int files = 300;
  std::vector<archive::ZipFileInput> inputs;
  for (int i = 0; i < files; ++i) {
    const std::string name = "raw/f" + std::to_string(i) + ".lua";
    testing_support::write_file(tmp / name, "x = " + std::to_string(i) + "\n");
    inputs.push_back({name, tmp / name});
  }
  int code = 0;
  zip_t* z = zip_open((tmp / "out.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  // Only the soft limit is lowered, and 64 is far below the 300 inputs, so the writer cannot keep
  // every input open at once.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const auto written = archive::write_zip_files(z, inputs, 2);
  // The limit is restored before any assertion, because a failed ASSERT returns early and would
  // leave later tests with the low limit.
  setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_TRUE(written) << written.error().text;
  const auto back = reopen(testing_support::read_file(tmp / "out.zip"));
  ASSERT_TRUE(back);
  EXPECT_EQ(zip_get_num_entries(back.get(), 0), files);
}

}  // namespace
