/*
 * Tests archive::FilePieces, which answers reads at any offset from one held piece of file_piece
 * bytes and refills that piece on demand. It also tests the zip reader built on it:
 * open_zip_for_reading takes a descriptor, and read_entry_capped returns one entry's content up to
 * a cap. Read calls are counted where the kernel allows. Files are cut short after opening to show
 * how failures surface, and descriptors are probed afterwards to see who closed them.
 */
#include "archive/zip_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/file_pieces.h"
#include "archive/zip_entry.h"
#include "support/random_bytes.h"
#include "support/read_calls.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using archive::file_piece;
using testing_support::random_bytes;
using testing_support::TempDir;
using testing_support::ZipEntry;

// Returns -1 when the open fails, which each caller checks with ASSERT_GE before use.
int open_for_reading(const fs::path& file) { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); }

// F_GETFD fails on a closed descriptor, so this tells whether the zip reader closed the descriptor
// it was handed.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Each read gives the bytes at its offset, as many as the held piece has there; the read calls
// made for a whole sequence are counted.
TEST(FilePieces, ReadsAtAnyOffsetAPieceAtATime) {
  // Two and a half pieces, so the last piece read is half the usual length.
  constexpr std::uint64_t size = 2 * file_piece + file_piece / 2;
  struct Read {
    std::uint64_t offset;
    std::size_t length;
    std::size_t gives;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    std::uint64_t calls;
  };
  // "a piece starts where the read does": the read at 1000 holds bytes 1000 to 1000 + file_piece.
  // A 2-byte read one byte before that end gets only 1 byte, and the next byte needs a second
  // call. In the direct-read case, the second read asks 3 pieces but gets 2.5 × file_piece − 7 −
  // file_piece bytes. The read at 0 then costs a third call.
  const Case cases[] = {
      {"small reads inside one piece, forward and back",
       {{0, 100, 100}, {100, 8192, 8192}, {50, 10, 10}, {file_piece - 8, 8, 8}}, 1},
      {"a read over the held piece's end gives what it holds",
       {{0, 10, 10}, {file_piece - 10, 100, 10}, {file_piece, 90, 90}}, 2},
      {"a piece starts where the read does",
       {{1000, 10, 10}, {1000 + file_piece - 1, 2, 1}, {1000 + file_piece, 1, 1}}, 2},
      {"a read of a piece or more goes straight into the caller's room",
       {{7, file_piece, file_piece}, {7 + file_piece, 3 * file_piece, size - 7 - file_piece}, {0, 10, 10}}, 3},
      {"a seek back before the held piece reads again", {{file_piece, 10, 10}, {file_piece - 1, 10, 10}}, 2},
      {"the last piece is shorter", {{size - 100, 8192, 100}, {size - 1, 1, 1}}, 1},
      {"nothing at or past the end, nor for no room", {{size, 10, 0}, {size + file_piece, 10, 0}, {0, 0, 0}}, 0},
  };
  TempDir dir;
  const std::string bytes = random_bytes(size, 3);
  testing_support::write_file(dir / "f", bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = open_for_reading(dir / "f");
    ASSERT_GE(fd, 0);
    archive::FilePieces file(fd, size);
    const auto calls = testing_support::read_calls_of([&] {
      for (const auto& r : c.reads) {
        SCOPED_TRACE(r.offset);
        std::string room(r.length, '\0');
        auto got = file.read_at(r.offset, room);
        ASSERT_TRUE(got) << got.error().errno_value;
        ASSERT_EQ(*got, r.gives);
        // Offsets are capped at the size so the reads at or past the end compare empty strings,
        // since substr with a start beyond the string's size throws.
        EXPECT_TRUE(room.substr(0, r.gives) == bytes.substr(std::min<std::uint64_t>(r.offset, size), r.gives));
      }
    });
    // Call counts are compared only where the kernel keeps them; the bytes are checked either way.
    if (calls) {
      EXPECT_EQ(*calls, c.calls);
    }
    ::close(fd);
  }
}

TEST(FilePieces, AFileCutShortOrUnreadableFails) {
  TempDir dir;
  const std::string bytes = random_bytes(3 * file_piece, 4);
  testing_support::write_file(dir / "f", bytes);
  const int fd = open_for_reading(dir / "f");
  ASSERT_GE(fd, 0);
  // The reader is told the original size, then the file is cut to half a piece. A 100-byte read
  // five bytes before the cut gets 5 bytes. Reads at or past the cut fail with errno_value 0,
  // which marks a short file rather than a system error.
  archive::FilePieces file(fd, bytes.size());
  fs::resize_file(dir / "f", file_piece / 2);
  std::string room(100, '\0');
  auto before_cut = file.read_at(file_piece / 2 - 5, room);
  ASSERT_TRUE(before_cut);
  EXPECT_EQ(*before_cut, 5u);
  auto at_cut = file.read_at(file_piece / 2, room);
  ASSERT_FALSE(at_cut);
  EXPECT_EQ(at_cut.error().errno_value, 0);
  std::string large(file_piece, '\0');
  auto past_cut = file.read_at(2 * file_piece, large);
  ASSERT_FALSE(past_cut);
  EXPECT_EQ(past_cut.error().errno_value, 0);
  ::close(fd);

  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // A directory opened as the file makes the read fail with EISDIR.
  archive::FilePieces not_a_file(folder, 100);
  auto refused = not_a_file.read_at(0, room);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().errno_value, EISDIR);
  ::close(folder);
}

// Entries of every size around a piece, deflated and stored, read back whole.
TEST(ZipReader, ReadsEveryEntryAsWritten) {
  // Sizes from empty to just over three pieces, each straddling a piece boundary. Each is written
  // deflated and stored, making twelve entries named e<k>d and e<k>s.
  const std::size_t sizes[] = {0, 1, file_piece - 1, file_piece, file_piece + 1, 3 * file_piece + 7};
  std::vector<ZipEntry> entries;
  for (std::size_t k = 0; k < std::size(sizes); ++k) {
    for (const bool deflate : {true, false}) {
      ZipEntry e{"e" + std::to_string(k) + (deflate ? "d" : "s"), random_bytes(sizes[k], k)};
      e.deflate = deflate;
      entries.push_back(std::move(e));
    }
  }
  TempDir dir;
  testing_support::write_file(dir / "a.zip", testing_support::build_zip(entries).bytes);
  const int fd = open_for_reading(dir / "a.zip");
  ASSERT_GE(fd, 0);
  auto zip = archive::open_zip_for_reading(fd);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip_get_num_entries(zip->get(), 0), static_cast<zip_int64_t>(entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE(entries[k].name);
    EXPECT_STREQ(zip_get_name(zip->get(), k, 0), entries[k].name.c_str());
    // The cap equals the entry's exact size, so content of exactly the allowed length must pass.
    auto content = archive::read_entry_capped(zip->get(), k, entries[k].data.size());
    ASSERT_TRUE(content) << content.error().text;
    EXPECT_TRUE(*content == entries[k].data);
  }
  // The archive closes the descriptor it was given.
  zip->reset();
  EXPECT_FALSE(is_open(fd));
}

// A refused file leaves the descriptor open for the caller to close.
TEST(ZipReader, RefusalsLeaveTheDescriptorToTheCaller) {
  // A valid one-entry zip of 1,000 random bytes; its first 500 bytes stop before the central
  // directory.
  const std::string whole = testing_support::build_zip({{"a", random_bytes(1000, 1)}}).bytes;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a zip", "this is not a zip archive at all"},
      {"cut before its directory", whole.substr(0, 500)},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::write_file(dir / "a.zip", c.bytes);
    const int fd = open_for_reading(dir / "a.zip");
    ASSERT_GE(fd, 0);
    auto zip = archive::open_zip_for_reading(fd);
    ASSERT_FALSE(zip);
    // The empty file, plain text and the cut archive all give the same text, and the descriptor
    // stays open for the loop to close.
    EXPECT_EQ(zip.error(), "Not a zip archive");
    EXPECT_TRUE(is_open(fd));
    ::close(fd);
  }
}

// Another program cuts the file short after it was opened: the entries wholly before the cut read
// back, the others fail with the zip reader's text.
TEST(ZipReader, AFileCutShortWhileReadFails) {
  // Three entries of a piece plus 1,000 bytes each; the middle one is stored and the others
  // deflated.
  std::vector<ZipEntry> entries;
  for (int k = 0; k < 3; ++k) {
    ZipEntry e{"e" + std::to_string(k), random_bytes(file_piece + 1000, 10 + k)};
    e.deflate = k != 1;
    entries.push_back(std::move(e));
  }
  const testing_support::BuiltZip built = testing_support::build_zip(entries);
  struct Case {
    const char* name;
    std::uint64_t cut;
    std::vector<bool> whole;
  };
  // The cut comes after opening, so a cut inside the directory leaves every entry readable. A cut
  // 1,000 bytes into the second entry's local part keeps only the first entry. A cut at byte 10 or
  // at 0 loses all three.
  const Case cases[] = {
      {"nothing cut", built.bytes.size(), {true, true, true}},
      {"inside the directory", built.headers[0].central + 10, {true, true, true}},
      {"inside the second entry", built.headers[1].local + 1000, {true, false, false}},
      {"inside the first entry's header", 10, {false, false, false}},
      {"to nothing", 0, {false, false, false}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::write_file(dir / "a.zip", built.bytes);
    const int fd = open_for_reading(dir / "a.zip");
    ASSERT_GE(fd, 0);
    auto zip = archive::open_zip_for_reading(fd);
    ASSERT_TRUE(zip) << zip.error();
    // Cut after open_zip_for_reading has succeeded, so only reads of entry content meet the
    // shortened file.
    fs::resize_file(dir / "a.zip", c.cut);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      SCOPED_TRACE(k);
      auto content = archive::read_entry_capped(zip->get(), k, entries[k].data.size());
      EXPECT_EQ(content.has_value(), c.whole[k]);
      if (content) {
        EXPECT_TRUE(*content == entries[k].data);
      } else {
        // Every entry that is not read back whole fails with this same text.
        EXPECT_EQ(content.error().text, "Premature end of file");
      }
    }
  }
}

}  // namespace
