#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sv/messages.h"
#include "sv/sv.h"
#include "describe.h"

namespace {

using sv::parse_saved_variables;

std::string nested(int tables, const std::string& inner) {
  return "x = " + std::string(static_cast<std::size_t>(tables), '{') + inner + std::string(static_cast<std::size_t>(tables), '}');
}

// Parses `text` and describes its variable x.
std::string x_of(const std::string& text) {
  auto doc = parse_saved_variables(text);
  if (!doc) return "error: " + doc.error().message + " at " + std::to_string(doc.error().offset);
  const sv::SvValue* x = doc->get("x");
  return x ? describe(*x) : "(no x)";
}

TEST(SvParse, Values) {
  struct Case {
    std::string text;
    std::string x;
  };
  const std::vector<Case> cases = {
      {"x = nil", "nil"},
      {"x = true x = false", "false"},
      {"t = 1 x = {a = 1, a = nil}", "{n\"a\"=1}"},
      {"x = {1, nil, 3}", "{i1=1,i3=3}"},
      {"x = {[2] = 'x', 'a', 'b'}", "{i1=\"a\",i2=\"b\"}"},
      {"x = {a = 1, b = 2, a = 3}", "{n\"b\"=2,n\"a\"=3}"},
      {"x = {[1] = 'a', ['1'] = 'b'}", "{i1=\"a\",n\"1\"=\"b\"}"},
      {"x = {[true] = 1, ['true'] = 2, [false] = 3}", "{t\"true\"=1,n\"true\"=2,t\"false\"=3}"},
      {"x = {[1.0] = 0, [1.5] = 0, [1e300] = 0, [-1e300] = 0, [-0.0] = 0}",
       "{i1=0,t\"1.5\"=0,i9223372036854775807=0,i-9223372036854775808=0,i0=0}"},
      {"x = {[nan] = 1, [inf] = 2, [-1e999] = 3}", "{t\"NaN\"=1,t\"inf\"=2,t\"-inf\"=3}"},
      {"x = { true }", "{i1=true}"},
      {"x = { nil }", "{}"},
      {"x = { nil, 5 }", "{i2=5}"},
      {"x = { inf }", "{i1=inf}"},
      {"x = {a=1;b=2,}", "{n\"a\"=1,n\"b\"=2}"},
      {"x = { [ [[k]] ] = 1 }", "{n\"k\"=1}"},
      {"x = {{}, {{}}}", "{i1={},i2={i1={}}}"},
      {"x = {1, 2, 3, [2] = 9}", "{i1=1,i3=3,i2=9}"},
      {"x = {1, 2, 3, [3] = 9}", "{i1=1,i2=2,i3=9}"},
      {"x = {1, 2, a = 1, [2] = 9, 4}", "{i1=1,n\"a\"=1,i2=9,i3=4}"},
      {"x = {1, 2, [3] = 3, [4.0] = 4, 5}", "{i1=1,i2=2,i4=4,i3=5}"},
      {"x = {[1] = 1, [1] = 2, nil, [2] = 3}", "{i1=2,i2=3}"},
      {"x = 1e999", "inf"},
      {"x = -1e999", "-inf"},
      {"x = 1e-999", "0"},
      {"x = -1e-999", "-0"},
      {"x = math.huge", "inf"},
      {"x = math.pi", "inf"},
      {"x = math.", "inf"},
      {"x = inf.x", "inf"},
      {"x = nan", "NaN"},
      {"x = 0x7FFFFFFFFFFFFFFF", "9223372036854776000"},
      {"x = -0x10", "-16"},
      {"x = 0x00000000000000000000ff", "255"},
      {"x = .5", "0.5"},
      {"x = 5.", "5"},
      {"x = -.25", "-0.25"},
      {"x = 1E+2", "100"},
      {"x = 12e-1", "1.2"},
      {"x = [[\nabc]]", "\"abc\""},
      {"x = [[\r\nabc]]", "\"abc\""},
      {"x = [[\rabc]]", "\"abc\""},
      {"x = [[\n\rabc]]", "\"\rabc\""},
      {"x = [==[a]]b]==]", "\"a]]b\""},
      {"x = '\\65'", "\"A\""},
      {"x = '\\0659'", "\"A9\""},
      {"x = '\\195\\169'", "\"\xC3\xA9\""},
      {"x = '\\255'", "\"\xEF\xBF\xBD\""},
      {"x = 'a\\\nb\\t\\\\\\\"\\''", "\"a\nb\t\\\"'\""},
      {"x = \"it's\" ", "\"it's\""},
      {"x = 'a\rb'", "\"a\rb\""},
      {"x = '\xC3'", "\"\xEF\xBF\xBD\""},
      // A byte that is no UTF-8 reads as U+FFFD before escapes give bytes: an escape cannot
      // complete it.
      {"x = \"\xC3\\169\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      // The bytes escapes give next to each other read as UTF-8 together; what the text holds
      // between them, read as U+FFFD where it is no UTF-8, never joins them.
      {"x = '\\226\\130\\172'", "\"\xE2\x82\xAC\""},
      {"x = '\\226\\130z'", "\"\xEF\xBF\xBDz\""},
      {"x = '\\195\xA9'", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x = '\\240\\159\x98\x80'", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x = '\xE2\x82\\172'", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x = '\xFF\\65\xFF\\n\xC3\xA9\\255'", "\"\xEF\xBF\xBD" "A\xEF\xBF\xBD\n\xC3\xA9\xEF\xBF\xBD\""},
      {"x = '\\226\\n\\130'", "\"\xEF\xBF\xBD\n\xEF\xBF\xBD\""},
      // A block comment that never closes gives up level + 1 bytes before the end of the text as
      // read with U+FFFD, three bytes for the one here.
      {"x = --[====[ zz'\xFF'", "\"\xEF\xBF\xBD\""},
      {"\xEF\xBB\xBFx = 1", "1"},
      {"x --c\n = --[[c]] { a --c\n = 1 --[==[\n]==] , --c\n }", "{n\"a\"=1}"},
      {"x = 1; y = 2", "1"},
      {"x = 1 y = 2", "1"},
      {"x = 1 -- no line feed", "1"},
      {"x = 1 --[[ never closed ", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(x_of(c.text), c.x);
  }
}

TEST(SvParse, DepthLimit) {
  // 64 nested tables may hold a value; the 65th may only be empty; a 66th fails.
  EXPECT_TRUE(parse_saved_variables(nested(64, "1")).has_value());
  EXPECT_TRUE(parse_saved_variables(nested(64, "")).has_value());
  EXPECT_TRUE(parse_saved_variables(nested(64, "{}")).has_value());
  EXPECT_EQ(parse_saved_variables(nested(64, "{1}")).error(), (sv::SvError{"nested too deep", 69}));
  EXPECT_EQ(parse_saved_variables(nested(66, "")).error(), (sv::SvError{"nested too deep", 69}));
  // A bracketed key sits at its entry's depth.
  EXPECT_TRUE(parse_saved_variables(nested(64, "[1] = 2")).has_value());
  EXPECT_EQ(parse_saved_variables(nested(65, "[1] = 2")).error(), (sv::SvError{"nested too deep", 70}));
}

TEST(SvParse, Errors) {
  struct Case {
    std::string text;
    const char* message;
    std::size_t offset;
  };
  const std::vector<Case> cases = {
      {"x = 1, y = 2", sv::msg::name_expected, 5},
      {" \xEF\xBB\xBFx = 1", sv::msg::name_expected, 1},
      {"1 = 2", sv::msg::name_expected, 0},
      {"x 1", sv::msg::equals_expected, 2},
      {"x = {[1] 2}", sv::msg::equals_expected, 9},
      {"x = 1 --[[ never closed", sv::msg::equals_expected, 23},
      {"x =", sv::msg::value_expected, 3},
      {"x = -- c", sv::msg::value_expected, 8},
      {"x = {[", sv::msg::value_expected, 6},
      {"x = 'ab", sv::msg::unfinished_string, 7},
      {"x = 'a\\tb", sv::msg::unfinished_string, 9},
      {"x = 'a\nb'", sv::msg::newline_in_string, 7},
      {"x = 'a\\n\nb'", sv::msg::newline_in_string, 9},
      {"x = 'a\\", sv::msg::bad_escape, 7},
      {"x = '\\x41'", sv::msg::unknown_escape, 7},
      {"x = '\\\r'", sv::msg::unknown_escape, 7},
      {"x = '\\\xC3\xA9'", sv::msg::unknown_escape, 8},
      {"x = '\\256'", sv::msg::escape_too_large, 9},
      {"x = [=x", sv::msg::unexpected_bracket, 4},
      {"x = [=", sv::msg::unexpected_bracket, 4},
      {"x = [[abc", sv::msg::unfinished_long_string, 8},
      {"x = [==[ab", sv::msg::unfinished_long_string, 8},
      {"x = [==[abc]=]", sv::msg::unfinished_long_string, 11},
      {"x = {1,", sv::msg::unfinished_table, 7},
      {"x = {", sv::msg::unfinished_table, 5},
      {"x = {1 2}", sv::msg::separator_expected, 7},
      {"x = {1", sv::msg::separator_expected, 6},
      {"x = { true = 1 }", sv::msg::separator_expected, 11},
      {"x = {[1 = 2}", sv::msg::bracket_expected, 8},
      {"x = {[nil] = 1}", sv::msg::bad_key, 12},
      {"x = {[{}] = 1}", sv::msg::bad_key, 11},
      {"x = y", sv::msg::only_data, 5},
      {"x = foo()", sv::msg::only_data, 7},
      {"x = {,}", sv::msg::only_data, 5},
      {"x = {1,,2}", sv::msg::only_data, 7},
      {"x = { x }", sv::msg::only_data, 7},
      {"x = @", sv::msg::only_data, 4},
      {"local x = 1", sv::msg::equals_expected, 6},
      {"x = 1.2.3", sv::msg::bad_number, 9},
      {"x = -inf", sv::msg::bad_number, 5},
      {"x = -math.huge", sv::msg::bad_number, 5},
      {"x = 1e", sv::msg::bad_number, 6},
      {"x = -e5", sv::msg::bad_number, 7},
      {"x = .", sv::msg::bad_number, 5},
      {"x = 0x", sv::msg::bad_hex, 4},
      {"x = -0xg", sv::msg::bad_hex, 4},
      {"x = 0x8000000000000000", sv::msg::bad_hex, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = parse_saved_variables(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, c.message);
    EXPECT_EQ(doc.error().offset, c.offset);
  }
}

TEST(SvParse, Document) {
  for (const char* empty : {"", "  \r\n\t", "-- only a comment", ";;  ; --[[ block ]] ;"}) {
    SCOPED_TRACE(empty);
    const auto doc = parse_saved_variables(empty);
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->variables().empty());
  }
  // Names come out in byte order, a repeated name holds its last value, a top-level nil stays,
  // and the words of values mean nothing as top-level names.
  const auto doc = parse_saved_variables("b = 1 a = nil nil = 2 B = 3 b = 4");
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> names;
  for (const auto& [name, value] : doc->variables()) names.push_back(name + "=" + describe(value));
  EXPECT_EQ(names, (std::vector<std::string>{"B=3", "a=nil", "b=4", "nil=2"}));
}

TEST(SvParse, LargeTablesKeepOrderAndDuplicateRule) {
  // Past a handful of entries tables are indexed; order and the duplicate rule must not change.
  std::string text = "x = {";
  for (int i = 1; i <= 40; ++i) text += "'v" + std::to_string(i) + "', ";
  text += "[5] = 'again', k = 1, [40] = nil, k = 2, [41] = nil, 'v42'}";
  const auto doc = parse_saved_variables(text);
  ASSERT_TRUE(doc.has_value());
  const sv::SvTable& t = doc->get("x")->as_table();
  ASSERT_EQ(t.size(), 42u);
  EXPECT_EQ(sv::sv_key_text(t[3].key), "4");
  EXPECT_EQ(sv::sv_key_text(t[4].key), "6");
  EXPECT_EQ(describe(t[39].value), "\"again\"");
  EXPECT_EQ(sv::sv_key_text(t[40].key), "k");
  EXPECT_EQ(describe(*t.find(sv::SvKey::name("k"))), "2");
  // The counter of positional items advanced only over positional items: 'v42' is item 41.
  ASSERT_NE(t.find(sv::SvKey::integer(41)), nullptr);
  EXPECT_EQ(describe(*t.find(sv::SvKey::integer(41))), "\"v42\"");
  EXPECT_EQ(describe(*t.find(sv::SvKey::integer(40))), "\"v40\"");
  EXPECT_EQ(t.find(sv::SvKey::integer(42)), nullptr);
  EXPECT_EQ(t.find(sv::SvKey::text("k")), nullptr);
}

std::string repeated(std::string_view head, std::string_view unit, int times, std::string_view tail) {
  std::string out(head);
  for (int i = 0; i < times; ++i) out += unit;
  return out + std::string(tail);
}

// Integers that a double holds exactly and whose splitmix64 finaliser ends in 20 zero bits: under
// that fixed (invertible) mix they all fall into one bucket of any index of up to a million slots.
std::vector<std::int64_t> keys_aimed_at_one_bucket(std::size_t count) {
  const auto inverse = [](std::uint64_t a) {
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i) x *= 2 - a * x;
    return x;
  };
  const auto unshift = [](std::uint64_t y, int s) {
    std::uint64_t x = y;
    for (int k = s; k < 64; k += s) x ^= y >> k;
    return x;
  };
  const std::uint64_t m1 = inverse(0xbf58476d1ce4e5b9ULL), m2 = inverse(0x94d049bb133111ebULL);
  std::vector<std::int64_t> keys;
  for (std::uint64_t j = 1; keys.size() < count; ++j) {
    const std::uint64_t x = unshift(unshift(unshift(j << 20, 31) * m2, 27) * m1, 30);
    const auto k = static_cast<std::int64_t>(x);
    const std::uint64_t magnitude = k < 0 ? 0 - x : x;
    if (magnitude != 0 && magnitude >> std::countr_zero(magnitude) < (std::uint64_t{1} << 53)) keys.push_back(k);
  }
  return keys;
}

TEST(SvParse, WorkStaysLinearWhateverTheKeys) {
  // Each case writes `writes` non-nil values into tables; storing them may look at a few entries
  // each, never at all earlier writes of the table.
  std::string aimed = "x = {";
  const std::vector<std::int64_t> keys = keys_aimed_at_one_bucket(1 << 14);
  for (std::int64_t k : keys) aimed += "[" + std::to_string(k) + "]=1,";
  aimed += "}";
  std::string rewritten = "x = {";
  for (int round = 0; round < 100; ++round)
    for (int k = 0; k < 200; ++k) rewritten += "k" + std::to_string(k) + "=" + std::to_string(round) + ",";
  rewritten += "}";
  struct Case {
    const char* name;
    std::string text;
    std::size_t writes;
    std::size_t entries;  // of x
    std::string last;     // x's last entry, as key=value
  };
  const std::vector<Case> cases = {
      {"one key written again and again", repeated("x = {", "a=1,", 20000, "a=2}"), 20001, 1, "n\"a\"=2"},
      {"eight keys written in turn", repeated("x = {", "a=1,b=2,c=3,d=4,e=5,f=6,g=7,h=8,", 2500, "}"), 20000, 8,
       "n\"h\"=8"},
      {"nine keys written in turn", repeated("x = {", "a=1,b=2,c=3,d=4,e=5,f=6,g=7,h=8,i=9,", 2500, "}"), 22500, 9,
       "n\"i\"=9"},
      {"a large table written over and over", rewritten, 20000, 200, "n\"k199\"=99"},
      {"nested tables each writing one key again and again", repeated("x = {", "{a=1,a=1,a=1,a=1,a=1,a=1,a=1,a=1,a=1,a=1},", 2000, "}"),
       22000, 2000, "i2000={n\"a\"=1}"},
      {"integer keys aimed at one bucket", aimed, keys.size(), keys.size(), "i" + std::to_string(keys.back()) + "=1"},
      {"positional items", repeated("x = {", "1,", 20000, "}"), 20000, 20000, "i20000=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sv::SvParseWork work;
    const auto doc = parse_saved_variables(c.text, work);
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->get("x")->as_table().size(), c.entries);
    EXPECT_TRUE(describe(*doc->get("x")).ends_with("{" + c.last + "}") || describe(*doc->get("x")).ends_with("," + c.last + "}"));
    EXPECT_LE(work.key_probes, 32 * c.writes);
  }
}

TEST(SvParse, ListItemsPassTheKeyIndexBy) {
  // Items 1, 2, 3 ... in order are kept as a list: storing them looks at no key.
  std::string bracketed = "x = {";
  for (int i = 1; i <= 20000; ++i) bracketed += "[" + std::to_string(i) + "]=1,";
  bracketed += "}";
  for (const std::string& text : {repeated("x = {", "1,", 20000, "}"), bracketed}) {
    SCOPED_TRACE(text.substr(0, 12));
    sv::SvParseWork work;
    const auto doc = parse_saved_variables(text, work);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(sv::sv_array_part(doc->get("x")->as_table()).size(), 20000u);
    EXPECT_EQ(work.key_probes, 0u);
  }
}

TEST(SvParse, DocumentOutlivesMovesOfItself) {
  // Short strings are views into the document's own text, so a moved document keeps them.
  auto parsed = parse_saved_variables("x = {'ab', '\\65'}");
  ASSERT_TRUE(parsed.has_value());
  sv::SvDocument moved = std::move(*parsed);
  sv::SvDocument again;
  again = std::move(moved);
  EXPECT_EQ(describe(*again.get("x")), "{i1=\"ab\",i2=\"A\"}");
}

}  // namespace
