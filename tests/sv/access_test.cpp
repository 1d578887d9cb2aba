/*
 * Tests the read-side helpers of the sv module on parsed documents: number formatting, integer
 * conversion, key lookup by kind, the array part, and text and JSON conversion. It then checks
 * whole fixture files and how the file reader handles raw bytes, missing paths, pipes and links.
 * Most tests are tables of input and expected output run under SCOPED_TRACE, so a failure names
 * its case.
 */
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sv/sv.h"
#include "describe.h"
#include "support/temp_dir.h"

namespace {

using sv::parse_saved_variables;

// Records a non-fatal failure that shows the text and returns a default document, so the test goes
// on to its later checks.
sv::SvDocument parse(const std::string& text) {
  auto doc = parse_saved_variables(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : sv::SvDocument{};
}

TEST(SvAccess, NumberText) {
  struct Case {
    double d;
    const char* text;
  };
  // Large and small values print in plain decimal, never exponent form. Each value prints as the
  // shortest text that reads back to the same double: 9223372036854775808.0 gives
  // 9223372036854776000, and 0.1 + 0.2 keeps seventeen digits. Negative zero keeps its sign, and
  // NaN and the infinities print as fixed words.
  const std::vector<Case> cases = {
      {1.5, "1.5"},
      {-0.25, "-0.25"},
      {0.0000001, "0.0000001"},
      {3, "3"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {1e21, "1000000000000000000000"},
      {9223372036854775808.0, "9223372036854776000"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5e-10, "0.00000000015"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sv::sv_number_text(c.d), c.text);
  }
}

TEST(SvAccess, AsInt) {
  struct Case {
    const char* value;
    std::optional<std::int64_t> want;
  };
  // In these cases numbers convert when integral and below 9e15 in magnitude, so 8999999999999999
  // passes and 9e15 does not. Strings convert when, after trimming outer whitespace, they hold one
  // optional sign and decimal digits within the int64 range. Booleans and tables never convert.
  const std::vector<Case> cases = {
      {"8999999999999999", 8999999999999999},
      {"-8999999999999999", -8999999999999999},
      {"9e15", std::nullopt},
      {"-9e15", std::nullopt},
      {"2.5", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-0.0", 0},
      {"' 42 '", 42},
      {"'\\t\\n42\\r'", 42},
      {"'+7'", 7},
      {"'-3'", -3},
      {"'9223372036854775807'", std::numeric_limits<std::int64_t>::max()},
      {"'-9223372036854775808'", std::numeric_limits<std::int64_t>::min()},
      {"'9223372036854775808'", std::nullopt},
      {"'1.0'", std::nullopt},
      {"'0x10'", std::nullopt},
      {"'1e3'", std::nullopt},
      {"'1 2'", std::nullopt},
      {"''", std::nullopt},
      {"'+'", std::nullopt},
      {"'-'", std::nullopt},
      {"'+-3'", std::nullopt},
      {"'--3'", std::nullopt},
      {"true", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto doc = parse(std::string("x = ") + c.value);
    EXPECT_EQ(sv::sv_as_int(*doc.get("x")), c.want);
  }
}

TEST(SvAccess, GetArrayPartAndText) {
  const auto doc = parse(
      "a = { x = 1 } b = { ['x'] = 1 } c = { [1] = 1 } d = { 1 } "
      "e = {10, 20, [4] = 40} f = {[2] = 'b'} g = {[2] = 'b', [1] = 'a', [3] = 'c'} "
      "h = { n3 = 3, n5 = 0.5, big = 1e21, nz = -0.0, s = 'txt', yes = true, t = {} }");
  const auto table = [&](const char* name) -> const sv::SvTable& { return doc.get(name)->as_table(); };
  // A bracketed string key is found by name like a bare one, while integer keys, bracketed or
  // positional, are not found by the text 1.
  EXPECT_EQ(describe(*sv::sv_get(table("a"), "x")), "1");
  EXPECT_EQ(describe(*sv::sv_get(table("b"), "x")), "1");
  EXPECT_EQ(sv::sv_get(table("c"), "1"), nullptr);
  EXPECT_EQ(sv::sv_get(table("d"), "1"), nullptr);

  const auto texts = [](const std::vector<const sv::SvValue*>& values) {
    std::vector<std::string> out;
    for (const sv::SvValue* v : values) out.push_back(describe(*v));
    return out;
  };
  // The array part runs over keys 1, 2, 3 ... and stops at the first missing one. So e stops
  // before [4], f has no key 1 and is empty, and g comes out in key order although written as 2,
  // 1, 3.
  EXPECT_EQ(texts(sv::sv_array_part(table("e"))), (std::vector<std::string>{"10", "20"}));
  EXPECT_TRUE(sv::sv_array_part(table("f")).empty());
  EXPECT_EQ(texts(sv::sv_array_part(table("g"))), (std::vector<std::string>{"\"a\"", "\"b\"", "\"c\""}));

  const sv::SvTable& h = table("h");
  // Numbers come back in the same text as sv_number_text; booleans, tables and absent keys give no
  // text.
  EXPECT_EQ(sv::sv_text(h, "n3"), "3");
  EXPECT_EQ(sv::sv_text(h, "n5"), "0.5");
  EXPECT_EQ(sv::sv_text(h, "big"), "1000000000000000000000");
  EXPECT_EQ(sv::sv_text(h, "nz"), "-0");
  EXPECT_EQ(sv::sv_text(h, "s"), "txt");
  EXPECT_EQ(sv::sv_text(h, "yes"), std::nullopt);
  EXPECT_EQ(sv::sv_text(h, "t"), std::nullopt);
  EXPECT_EQ(sv::sv_text(h, "missing"), std::nullopt);
}

TEST(SvAccess, KeyText) {
  const auto doc = parse("x = { [-5] = 1, name = 2, [1.5] = 3, [true] = 4 }");
  std::vector<std::string> keys;
  // Key text has one form for every kind, so the integer -5, the name, the fraction and the
  // boolean all read as plain strings.
  for (const sv::SvEntry& e : doc.get("x")->as_table()) keys.push_back(sv::sv_key_text(e.key));
  EXPECT_EQ(keys, (std::vector<std::string>{"-5", "name", "1.5", "true"}));
  // A Text key is found by its text, whether a number or a Bool gave it.
  const sv::SvTable& x = doc.get("x")->as_table();
  EXPECT_EQ(describe(*x.find(sv::SvKey::text("1.5"))), "3");
  EXPECT_EQ(describe(*x.find(sv::SvKey::text("true"))), "4");
  // Lookup compares text exactly, so 1.50 misses, and a Name key with the same text is a different
  // key.
  EXPECT_EQ(x.find(sv::SvKey::text("1.50")), nullptr);
  EXPECT_EQ(x.find(sv::SvKey::name("1.5")), nullptr);
}

TEST(SvAccess, ToJson) {
  struct Case {
    const char* value;
    const char* json;
  };
  // Tables whose keys are exactly 1 to n, in any order, become arrays. Other tables, the empty one
  // included, become objects with string keys in byte order (B before a). When an integer key and
  // a name key share the text 1, the later entry wins. NaN, infinities and nil become null.
  const std::vector<Case> cases = {
      {"{1, 2, 3}", "[1.0,2.0,3.0]"},
      {"{1, nil, 3}", R"({"1":1.0,"3":3.0})"},
      {"{10, x = 1}", R"({"1":10.0,"x":1.0})"},
      {"{}", "{}"},
      {"{a = {}}", R"({"a":{}})"},
      {"{[1] = 'a', ['1'] = 'b'}", R"({"1":"b"})"},
      {"{['1'] = 'b', [1] = 'a'}", R"({"1":"a"})"},
      {"{b = 1, a = 2, B = 3}", R"({"B":3.0,"a":2.0,"b":1.0})"},
      {"{[2] = 'b', [1] = 'a'}", R"(["a","b"])"},
      {"nan", "null"},
      {"-1e999", "null"},
      {"nil", "null"},
      {"'3'", R"("3")"},
      {"true", "true"},
      {"2.5", "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto doc = parse(std::string("x = ") + c.value);
    EXPECT_EQ(sv::sv_to_json(*doc.get("x")).dump(), c.json);
  }
  // Converted numbers are floats, so they never equal the integer of the same value.
  const auto doc = parse("x = 3");
  EXPECT_TRUE(sv::sv_to_json(*doc.get("x")).is_number_float());
}

TEST(SvAccess, RealFiles) {
  struct Case {
    const char* file;
    const char* variable;
  };
  // Old and current writers: tabs and `-- [n]` comments, no indentation, CRLF, holes, escapes,
  // exponent floats, a lone invalid byte, a top-level nil.
  const std::vector<Case> cases = {
      {"BugGrabber.2013-crlf.lua", "BugGrabberDB"},   {"BugGrabber.2015-invalid-utf8.lua", "BugGrabberDB"},
      {"BugGrabber.2019-crlf.lua", "BugGrabberDB"},   {"BugGrabber.2025-empty.lua", "BugGrabberDB"},
      {"BugGrabber.2025-unindented.lua", "BugGrabberDB"}, {"BugSack.2015.lua", "BugSackLDBIconDB"},
      {"BugSack.2025-unindented.lua", "BugSackDB"},   {"ArkInventory.lua", "ARKINVDB"},
      {"Plater.lua", "PlaterDB"},                     {"Details.lua", "_detalhes_database"},
      {"Clique.lua", "CliqueDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each fixture must read and parse, with any error reported by message and offset. It must
    // also hold its variable and convert to JSON without throwing.
    auto text = sv::read_saved_variables(testing_support::fixture(std::string("savedvariables/") + c.file));
    ASSERT_TRUE(text.has_value());
    const auto doc = parse_saved_variables(std::move(*text));
    ASSERT_TRUE(doc.has_value()) << doc.error().message << " at " << doc.error().offset;
    EXPECT_NE(doc->get(c.variable), nullptr);
    EXPECT_NO_THROW((void)sv::sv_to_json(*doc->get(c.variable)).dump());
  }
  auto clique = parse_saved_variables(*sv::read_saved_variables(testing_support::fixture("savedvariables/Clique.lua")));
  ASSERT_TRUE(clique.has_value());
  // The top-level nil stays as a variable, one of the file's two.
  EXPECT_TRUE(clique->get("CliqueDB")->is_nil());
  EXPECT_EQ(clique->variables().size(), 2u);

  // The lone 0xC2 byte of a message becomes one U+FFFD.
  const auto bugs = parse_saved_variables(
      *sv::read_saved_variables(testing_support::fixture("savedvariables/BugGrabber.2015-invalid-utf8.lua")));
  ASSERT_TRUE(bugs.has_value());
  const sv::SvValue* errors = sv::sv_get(bugs->get("BugGrabberDB")->as_table(), "errors");
  ASSERT_NE(errors, nullptr);
  const auto message = sv::sv_text(errors->as_table().find(sv::SvKey::integer(1))->as_table(), "message");
  EXPECT_TRUE(message && message->ends_with("near '\xEF\xBF\xBD'"));
}

TEST(SvAccess, ReadSavedVariables) {
  testing_support::TempDir tmp;
  // The bytes hold a byte-order mark, a truncated multi-byte sequence inside the string and
  // invalid bytes inside the comment.
  const std::string bytes = "\xEF\xBB\xBFx = '\xE2\x82' -- \xFF\xC0\x80\n";
  testing_support::write_file(tmp / "a.lua", bytes);
  // The bytes as they are; the parse reads each maximal ill-formed subsequence as one U+FFFD.
  EXPECT_EQ(sv::read_saved_variables(tmp / "a.lua"), bytes);
  EXPECT_EQ(describe(*parse_saved_variables(*sv::read_saved_variables(tmp / "a.lua"))->get("x")), "\"\xEF\xBF\xBD\"");
  EXPECT_FALSE(sv::read_saved_variables(tmp / "missing.lua").has_value());
  // A directory, like a missing file, gives no value.
  EXPECT_FALSE(sv::read_saved_variables(tmp.path()).has_value());

  // What is not a regular file is refused before a read could block or run without end; a link
  // is followed unless refused.
  ASSERT_EQ(::mkfifo((tmp / "pipe.lua").c_str(), 0600), 0);
  EXPECT_FALSE(sv::read_saved_variables(tmp / "pipe.lua").has_value());
  // /dev/zero is not a regular file, so the link to it is refused even though links are followed.
  std::filesystem::create_symlink("/dev/zero", tmp / "zero.lua");
  EXPECT_FALSE(sv::read_saved_variables(tmp / "zero.lua").has_value());
  std::filesystem::create_symlink(tmp / "a.lua", tmp / "link.lua");
  EXPECT_TRUE(sv::read_saved_variables(tmp / "link.lua").has_value());
  EXPECT_FALSE(sv::read_saved_variables(tmp / "link.lua", fsx::Links::refuse).has_value());
}

}  // namespace
