/*
 * Checks how a suggested download name becomes a single file name that cannot leave the download
 * folder or start with a dot. It also checks how a free path is found by numbering before the
 * extension until the existence check reports no clash.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(DownloadName, MakesOneSafeFileName) {
  const std::string long_ascii(300, 'a');
  // 127 two-byte letters then one more: byte 255 would split the last one.
  std::string long_utf8;
  for (int i = 0; i < 128; ++i) long_utf8 += "\xC3\x98";
  struct Case {
    const char* name;
    std::string suggested;
    std::string safe;
  };
  // Separators and control bytes become _, and a name that is empty or starts with a dot gets a
  // leading _, so . and .. can never name a folder. Names are cut to 255 bytes, or to 254 when
  // byte 255 would split a character.
  const Case cases[] = {
      {"plain", "ZozirBook-my-guide.lua", "ZozirBook-my-guide.lua"},
      {"separators and controls", "ZozirBook-a/b\\c\x01\n\x7F.lua", "ZozirBook-a_b_c___.lua"},
      {"non-ASCII kept", "ZozirBook-\xC3\x98re farm.lua", "ZozirBook-\xC3\x98re farm.lua"},
      {"empty", "", "_"},
      {"dot", ".", "_."},
      {"dot dot", "..", "_.."},
      {"hidden", ".bashrc", "_.bashrc"},
      {"slash dot dot", "../x", "_.._x"},
      {"long", long_ascii, std::string(255, 'a')},
      {"cut on a character boundary", long_utf8, long_utf8.substr(0, 254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::safe_download_name(c.suggested), c.safe);
  }
}

TEST(DownloadName, NumbersBeforeTheExtensionAndNeverOverwrites) {
  EXPECT_EQ(shell::numbered_name("ZozirBook-x.lua", 2), "ZozirBook-x (2).lua");
  EXPECT_EQ(shell::numbered_name("notes", 3), "notes (3)");
  EXPECT_EQ(shell::numbered_name("_.bashrc", 2), "_ (2).bashrc");
  const std::string full = std::string(251, 'a') + ".lua";
  // The limit also holds after numbering: 251 + 4 is already 255, so adding " (12)", which is 5
  // bytes, removes five a's and leaves 246.
  EXPECT_EQ(shell::numbered_name(full, 12), std::string(246, 'a') + " (12).lua");

  const std::set<std::string> taken{"/dl/ZozirBook-a_b.lua", "/dl/ZozirBook-a_b (2).lua"};
  const auto path = shell::free_download_path("/dl", "ZozirBook-a/b.lua",
                                              [&](const std::filesystem::path& p) { return taken.contains(p.string()); });
  // a_b.lua and a_b (2).lua are both taken, so numbering goes on to 3.
  EXPECT_EQ(path, "/dl/ZozirBook-a_b (3).lua");
  EXPECT_EQ(shell::free_download_path("/dl", "..", [](const auto&) { return false; }), "/dl/_..");
}

}  // namespace
