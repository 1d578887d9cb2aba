/*
 * Tests for path_parts, which splits paths into elements without touching the filesystem. Parent,
 * grandparent, last component and components ignore trailing and repeated separators and "."
 * elements, and keep ".." as written. from_text rejects text containing NUL, is_at_or_below
 * compares whole elements, and without_dots drops only "." elements.
 */
#include "util/path_parts.h"

#include <gtest/gtest.h>

namespace {

using path_parts::components;
using path_parts::grandparent;
using path_parts::last_component;
using path_parts::parent;

TEST(PathParts, ParentGrandparentAndLast) {
  struct Case {
    const char* name;
    const char* in;
    const char* parent;       // nullptr: none
    const char* grandparent;  // nullptr: none
    const char* last;         // nullptr: none
  };
  // In ends_in_dotdot, ".." counts as an element when taking the parent, but it is not a name, so
  // there is no last component. The root and an empty path have neither a parent nor a name.
  const Case cases[] = {
      {"nested", "a/b/c", "a/b", "a", "c"},
      {"trailing_separator_adds_nothing", "a/b/", "a", nullptr, "b"},
      {"many_trailing_separators", "/g/Interface/AddOns///", "/g/Interface", "/g", "AddOns"},
      {"absolute_reaches_root", "/Interface/AddOns", "/Interface", "/", "AddOns"},
      {"child_of_root", "/a", "/", nullptr, "a"},
      {"root_has_no_parent", "/", nullptr, nullptr, nullptr},
      {"double_slash_root", "//", nullptr, nullptr, nullptr},
      {"single_relative_name", "a", nullptr, nullptr, "a"},
      {"empty", "", nullptr, nullptr, nullptr},
      {"dot_elements_skipped", "./a/./b/.", "a", nullptr, "b"},
      {"ends_in_dotdot", "/a/b/..", "/a/b", "/a", nullptr},
      {"repeated_inner_separators", "/a//b", "/a", "/", "b"},
  };
  // Maps a null table entry to nullopt, so a missing value can be written as nullptr.
  const auto opt = [](const char* s) { return s ? std::optional<std::filesystem::path>(s) : std::nullopt; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parent(c.in), opt(c.parent));
    EXPECT_EQ(grandparent(c.in), opt(c.grandparent));
    EXPECT_EQ(last_component(c.in), c.last ? std::optional<std::string>(c.last) : std::nullopt);
  }
}

TEST(PathParts, ComponentsAreNormalOnly) {
  // ".." is dropped rather than resolved, so "Account" stays in the list.
  EXPECT_EQ(components("/x/./WTF//Account/../y/"), (std::vector<std::string>{"x", "WTF", "Account", "y"}));
  EXPECT_TRUE(components("/").empty());
  EXPECT_TRUE(components("").empty());
}

TEST(PathParts, LastComponentIsLossyText) {
  // The last component is returned as text, with bytes that are not valid UTF-8 replaced, as
  // utf8::lossy does.
  EXPECT_EQ(last_component("/a/b\xFF" "c"), "b\xEF\xBF\xBD" "c");
}

TEST(PathParts, TextWithNulNamesNoPath) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    std::string_view text;
    bool named;
  };
  // The sv literals keep the embedded NUL; a plain const char* would end at it.
  const Case cases[] = {
      {"plain", "/home/u/Interface/AddOns"sv, true},
      {"empty", ""sv, true},
      {"nul_inside", "/home/u/victim\0/Interface/AddOns"sv, false},
      {"nul_at_end", "/a\0"sv, false},
      {"only_nul", "\0"sv, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = path_parts::from_text(c.text);
    ASSERT_EQ(path.has_value(), c.named);
    // An accepted path keeps its bytes unchanged.
    if (path) EXPECT_EQ(path->native(), c.text);
  }
}

TEST(PathParts, IsAtOrBelowComparesElementsAsWritten) {
  struct Case {
    const char* name;
    const char* inner;
    const char* outer;
    bool below;
  };
  // Elements are compared whole, so "WoW2" is not below "WoW". ".." is not resolved, so
  // "/g/WoW/../x" counts as below "/g/WoW".
  const Case cases[] = {
      {"same", "/g/WoW", "/g/WoW", true},
      {"below", "/g/WoW/_retail_/WTF", "/g/WoW", true},
      {"trailing_separators", "/g/WoW//x/", "/g/WoW/", true},
      {"longer_sibling_name", "/g/WoW2/x", "/g/WoW", false},
      {"above", "/g", "/g/WoW", false},
      {"dot_dot_as_written", "/g/WoW/../x", "/g/WoW", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_parts::is_at_or_below(c.inner, c.outer), c.below);
  }
}

TEST(PathParts, WithoutDotsKeepsDotDot) {
  EXPECT_EQ(path_parts::without_dots("/g/Interface/AddOns/."), "/g/Interface/AddOns");
  EXPECT_EQ(path_parts::without_dots("/g/Interface/./AddOns//"), "/g/Interface/AddOns");
  // ".." is kept because removing it would need the previous element resolved.
  EXPECT_EQ(path_parts::without_dots("/g/Interface/../Interface/AddOns"), "/g/Interface/../Interface/AddOns");
  EXPECT_EQ(path_parts::without_dots("/"), "/");
}

}  // namespace
