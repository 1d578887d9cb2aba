/*
 * Tests for the utf8 and text helpers. lossy replaces each maximal invalid subpart, with
 * lossy_size and lossy_to sizing and filling a buffer. decode_at steps through input in the same
 * units. The text functions cover trimming, strict integer parsing, case folding, and formatting
 * into owned strings.
 */
#include <gtest/gtest.h>

#include <vector>

#include "util/text.h"
#include "util/utf8.h"

namespace {

TEST(Util, LossyUtf8ReplacesMaximalSubparts) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // r is the byte sequence lossy writes once for each maximal invalid subpart.
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but well-begun sequence is one subpart. Bytes that cannot begin any valid
  // sequence, such as overlong, surrogate or too-large leads, are each replaced on their own,
  // along with their continuation bytes.
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"valid_multibyte", "\xC3\xA6\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA6\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone_continuation", "a\x80z", "a" + r + "z"},
      {"truncated_three_byte_is_one_subpart", "\xE2\x82z", r + "z"},
      {"truncated_at_end", "a\xF0\x9F\x98", "a" + r},
      {"overlong_lead_each_byte", "\xC0\xAF", r + r},
      {"surrogate_is_three_subparts", "\xED\xA0\x80", r + r + r},
      {"past_max_code_point", "\xF4\x90\x80\x80", r + r + r + r},
      {"invalid_byte_ff", "\xFF", r},
      {"empty", "", ""},
      {"runs_of_invalid_bytes", "\xFF\xFE\xC3\xA6\xFF", r + r + "\xC3\xA6" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8::lossy(c.in), c.out);
    // Input counts as valid exactly when lossy leaves it unchanged.
    EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out);
    // Converted into memory sized for it, the text is the same, and fills it exactly.
    ASSERT_EQ(utf8::lossy_size(c.in), c.out.size());
    std::string into(c.out.size(), '\0');
    // lossy_to returns the end of what it wrote, which must be the end of the buffer lossy_size
    // sized.
    EXPECT_EQ(utf8::lossy_to(c.in, into.data()), into.data() + into.size());
    EXPECT_EQ(into, c.out);
  }
}

TEST(Util, DecodeAtStepsAsLossyReplaces) {
  struct Step {
    char32_t value;
    std::size_t length;
    bool well_formed;
  };
  struct Case {
    const char* name;
    std::string in;
    std::vector<Step> steps;
  };
  // An ill-formed step reports U+FFFD and the length of one maximal subpart, so stepping by length
  // matches how lossy replaces.
  const Case cases[] = {
      {"ascii_and_multibyte", "a\xC3\xA6\xF0\x9F\x98\x80", {{U'a', 1, true}, {0xE6, 2, true}, {0x1F600, 4, true}}},
      {"replacement_character_itself", "\xEF\xBF\xBD", {{0xFFFD, 3, true}}},
      {"truncated_three_byte", "\xE2\x82z", {{0xFFFD, 2, false}, {U'z', 1, true}}},
      // Not a no-break space, nor an overlong carriage return.
      {"lead_before_space", "\xC2 ", {{0xFFFD, 1, false}, {U' ', 1, true}}},
      {"overlong_cr", "\xC0\x8D", {{0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"lead_at_end", "\xF6", {{0xFFFD, 1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t at = 0;
    for (const auto& step : c.steps) {
      // Stops the test before decode_at could read past the input.
      ASSERT_LT(at, c.in.size());
      const auto got = utf8::decode_at(c.in, at);
      EXPECT_EQ(got.value, step.value);
      EXPECT_EQ(got.length, step.length);
      EXPECT_EQ(got.well_formed, step.well_formed);
      at += got.length;
    }
    // The step lengths must add up to the whole input, with nothing skipped or left over.
    EXPECT_EQ(at, c.in.size());
  }
}

TEST(Util, TrimWhiteUsesUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim_white(" \t\nabc \r"), "abc");
  EXPECT_EQ(text::trim_white("\xE3\x80\x80x y\xC2\xA0"), "x y");  // ideographic space, no-break space
  EXPECT_EQ(text::trim_white("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");    // a byte-order mark is not white space
  EXPECT_EQ(text::trim_white("   "), "");
}

TEST(Util, DecimalInt64TakesOneSignAndDigitsOnly) {
  struct Case {
    const char* name;
    std::string_view in;
    std::optional<std::int64_t> out;
  };
  // "smallest" is accepted even though its magnitude is one past the largest positive value, so
  // parsing must not overflow on the way to the negative limit.
  const Case cases[] = {
      {"plain", "42", 42},
      {"plus", "+42", 42},
      {"minus", "-42", -42},
      {"smallest", "-9223372036854775808", INT64_MIN},
      {"past_largest", "9223372036854775808", std::nullopt},
      {"two_signs", "+-5", std::nullopt},
      {"sign_alone", "-", std::nullopt},
      {"empty", "", std::nullopt},
      {"white_space", " 5", std::nullopt},
      {"fraction", "5.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::decimal_int64(c.in), c.out);
  }
}

TEST(Util, CaseFolding) {
  EXPECT_TRUE(text::ascii_iequals("Version", "vERSION"));
  EXPECT_FALSE(text::ascii_iequals("\xC3\x86", "\xC3\xA6"));  // only ASCII letters fold
  EXPECT_EQ(text::ascii_lower("WoW.EXE \xC3\x86"), "wow.exe \xC3\x86");
  EXPECT_EQ(text::unicode_lower("WoW.EXE \xC3\x86"), "wow.exe \xC3\xA6");
  // Full lowercasing can change the byte length, here turning one character into two.
  EXPECT_EQ(text::unicode_lower("\xC4\xB0"), "i\xCC\x87");  // dotted capital I, root locale
}

TEST(Texts, FormatAndPush) {
  // With no arguments, braces are left as written; with arguments, each {} takes the next one in
  // order.
  EXPECT_EQ(text::format_text("kept {} as {{written}}"), "kept {} as {{written}}");
  EXPECT_EQ(text::format_text("{} has no {}.toc", "A", "A"), "A has no A.toc");
  std::vector<std::string> steps;
  // push_text takes both owned text and a literal.
  text::push_text(steps, text::to_owned_text("one"));
  text::push_text(steps, "two");
  EXPECT_EQ(steps, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
