#include "fsx/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fsx/fsx.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The digest the coreutils program gives for the file: an outside reference, not our own code.
std::string sha256sum_of(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[65] = {};
  const std::size_t got = std::fread(line, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(line, got);
}

// Sizes around the 64-byte block and the 64 KiB read piece.
TEST(Sha256, MatchesSha256sumAcrossSizes) {
  testing_support::TempDir dir;
  for (std::size_t size : {0, 1, 63, 64, 65, 65'535, 65'536, 65'537, (1 << 20) + 1}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const fs::path file = dir / "f";
    testing_support::write_file(file, bytes);
    const std::string expected = sha256sum_of(file);
    ASSERT_EQ(expected.size(), 64u);

    auto from_file = fsx::sha256_file(file);
    ASSERT_TRUE(from_file) << from_file.error().text;
    EXPECT_EQ(*from_file, expected);
    EXPECT_EQ(fsx::sha256_hex(bytes), expected);
    // Fed in uneven pieces, as a download arrives; the digest then starts anew.
    fsx::Sha256 streamed;
    for (std::size_t at = 0; at < size; at += 1000 + at % 77)
      streamed.update(std::string_view(bytes).substr(at, 1000 + at % 77));
    EXPECT_EQ(streamed.finish_hex(), expected);
    EXPECT_EQ(streamed.finish_hex(), fsx::sha256_hex(""));
  }
}

}  // namespace
