/*
 * Checks the pure path and text helpers of fsx against tables of named cases: is_in_wtf with and
 * without an own folder, addons_rule_folder feeding that own folder, temp_sibling naming, and hex
 * and SHA-256 output. Each row runs under SCOPED_TRACE, so a failed expectation reports the name
 * of its row.
 */
#include <gtest/gtest.h>

#include "fsx/fsx.h"

namespace {

// A WTF folder is matched by whole path components in any letter case, so "wtf" and "WtF" count
// while "WTF-old", "MyWTF" and "WTF.txt" do not. A trailing separator still leaves WTF as the last
// component, and "." or ".." never count.
TEST(Fsx, IsInWtfByWholeComponents) {
  struct Case {
    const char* name;
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"lower_case_component", "/games/WoW/_forever_/wtf/Account/x.txt", true},
      {"relative", "WTF/Config.wtf", true},
      {"mixed_case_last", "/games/WoW/WtF", true},
      {"trailing_separator", "/games/WTF/", true},
      {"suffix_is_not_wtf", "/games/WoW/_forever_/WTF-old/x", false},
      {"prefix_is_not_wtf", "/games/MyWTF/x", false},
      {"file_named_like_it", "/games/WTF.txt", false},
      {"dots_only", "/games/./../x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fsx::is_in_wtf(c.path), c.inside);
  }
}

// With an own folder, only the components below it are judged, and only when the path lies below
// it by whole components. Otherwise the whole path is judged. So "/home/wtf/data2/x" is not below
// "/home/wtf/data". A path with ".." or an empty own folder is judged whole, and the own folder
// itself is not inside.
TEST(Fsx, IsInWtfBelowAnOwnFolder) {
  struct Case {
    const char* name;
    const char* path;
    const char* own;
    bool inside;
  };
  const Case cases[] = {
      {"home_named_wtf", "/home/wtf/.local/share/R/settings.json", "/home/wtf/.local/share/R", false},
      {"wtf_below_own", "/games/wtf/AddOns/.staging/1/new/WTF/x.lua", "/games/wtf/AddOns", true},
      {"own_with_trailing_separator", "/data/WTF/x", "/data/", true},
      {"own_with_dot", "/data/./a/x", "/data/.", false},
      {"not_below_own_is_whole", "/home/wtf/x", "/elsewhere", true},
      {"sibling_of_own_is_whole", "/home/wtf/data2/x", "/home/wtf/data", true},
      {"dot_dot_is_whole", "/home/wtf/data/../x", "/home/wtf/data", true},
      {"dot_dot_harmless_path", "/home/me/data/../x", "/home/me/data", false},
      {"empty_own_is_whole", "/home/wtf/x", "", true},
      {"own_itself", "/home/wtf/data", "/home/wtf/data", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fsx::is_in_wtf(c.path, c.own), c.inside);
  }
}

// The add-on side's writes are judged below the folder holding the game folder.
TEST(Fsx, AddOnsRuleFolder) {
  struct Case {
    const char* name;
    const char* addons;
    const char* rule;
    const char* written;  // a path written below the AddOns folder
    bool inside;
  };
  const Case cases[] = {
      {"game_held_by_a_home_named_wtf", "/home/wtf/_forever_/Interface/AddOns", "/home/wtf",
       "/home/wtf/_forever_/Interface/AddOns/.staging/1", false},
      {"addons_inside_wtf", "/home/me/_forever_/WTF/Interface/AddOns", "/home/me/_forever_",
       "/home/me/_forever_/WTF/Interface/AddOns/.staging/1", true},
      {"wtf_entry_of_a_build", "/home/wtf/_forever_/Interface/AddOns", "/home/wtf",
       "/home/wtf/_forever_/Interface/AddOns/.staging/1/new/DuvuredErovo/WTF/x.lua", true},
      {"trailing_separator", "/home/wtf/_forever_/Interface/AddOns/", "/home/wtf",
       "/home/wtf/_forever_/Interface/AddOns/DuvuredErovo", false},
      {"game_at_the_root", "/_forever_/Interface/AddOns", "/", "/_forever_/Interface/AddOns/x", false},
      {"no_third_parent_is_whole", "/Interface/AddOns", "", "/Interface/AddOns/x", false},
      {"relative_without_third_parent", "wtf/Interface/AddOns", "", "wtf/Interface/AddOns/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule folder is three levels above the AddOns folder, and a trailing separator is
    // ignored. "/home/wtf/_forever_/Interface/AddOns" gives "/home/wtf". "/Interface/AddOns" gives
    // an empty path, which makes the next check judge the whole written path.
    const auto rule = fsx::addons_rule_folder(c.addons);
    EXPECT_EQ(rule, fsx::fs::path(c.rule));
    // Passing the rule folder as the own folder lets a home named wtf above the game pass, while a
    // WTF entry inside a staged build is still refused.
    EXPECT_EQ(fsx::is_in_wtf(c.written, rule), c.inside);
  }
}

TEST(Fsx, TempSiblingReplacesOrAddsTheExtension) {
  struct Case {
    const char* name;
    const char* target;
    const char* extension;
    const char* sibling;
  };
  const Case cases[] = {
      {"replaced", "data/settings.json", "zvt-tmp", "data/settings.zvt-tmp"},
      {"added", "LICENSE", "zvt-tmp", "LICENSE.zvt-tmp"},
      {"last_dot_only", "a/b.tar.gz", "zvt-tmp", "a/b.tar.zvt-tmp"},
      {"leading_dot_is_no_extension", "a/.hidden", "zvt-tmp", "a/.hidden.zvt-tmp"},
      {"dot_in_folder_ignored", "a.d/name", "zvt-tmp", "a.d/name.zvt-tmp"},
      {"restore", "WTF/Config.wtf", "zvt-restore-tmp", "WTF/Config.zvt-restore-tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last extension of the file name is replaced, or one is added: "a/b.tar.gz" keeps
    // ".tar". A leading dot such as ".hidden" is not an extension, and a dot in a folder name is
    // never looked at.
    EXPECT_EQ(fsx::temp_sibling(c.target, c.extension), std::filesystem::path(c.sibling));
  }
}

TEST(Fsx, HexAndDigests) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x0F};
  // Each byte becomes two lowercase digits with its leading zero kept, so 0x00, 0xAB, 0x0F give
  // "00ab0f". An empty input still yields a full 64-digit digest.
  EXPECT_EQ(fsx::hex_lower(std::span<const unsigned char>(bytes)), "00ab0f");
  EXPECT_EQ(fsx::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fsx::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
