/*
 * Tests the JSON reader in its two forms, plus the writer. json::parse builds a Value tree that
 * keeps member order, duplicate keys, number text and positions, while json::open_document gives a
 * Cursor that reads the text as it goes. read_pair and read_pair_walked read the same Pair record
 * through each form, with read_record matching fields by key in an object or by position in an
 * array. The tests require both forms to give identical values and identical error texts, and the
 * last test checks jsonw's compact and pretty output.
 */
#include <gtest/gtest.h>

#include "util/json_reader.h"
#include "util/json_write.h"

namespace {

TEST(JsonReader, AcceptsAndRefuses) {
  struct Case {
    const char* name;
    std::string in;
    bool ok;
    const char* error_part;
  };
  // Positions in error texts are one-based: in "{} x" the stray x is at column 4.
  const Case cases[] = {
      {"object", R"({"a": [1, 2.5, "x", null, true]})", true, ""},
      {"trailing_text", "{} x", false, "trailing characters at line 1 column 4"},
      {"empty", "", false, "EOF while parsing a value"},
      {"only_white", " \n ", false, "EOF while parsing a value"},
      {"bom_is_not_white", "\xEF\xBB\xBF{}", false, "expected value at line 1 column 1"},
      {"leading_zero", "01", false, "invalid number"},
      {"bare_dot", "1.", false, "invalid number"},
      {"trailing_comma", "[1,]", false, "trailing comma"},
      {"control_in_string", "\"a\x01\"", false, "control character"},
      {"lone_low_surrogate", R"("\udc00")", false, "surrogate"},
      {"invalid_utf8", "\"\xFF\"", false, "not valid UTF-8"},
      {"second_line_column", "{\n  \"a\": tru}", false, "at line 2 column 8"},
      {"deep_nesting", std::string(200, '[') + std::string(200, ']'), false, "recursion limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = json::parse(c.in);
    EXPECT_EQ(v.has_value(), c.ok);
    if (!v) { EXPECT_NE(v.error().text.find(c.error_part), std::string::npos) << v.error().text; }
  }
}

TEST(JsonReader, KeepsOrderDuplicatesNumberTextAndPositions) {
  auto v = json::parse("{\"b\": 1, \"a\": 1.0, \"b\": -2e3, \"s\": \"\\u00e6\\ud83d\\ude00\"}");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 4u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[2].key, "b");
  // integer is set only for number text without a fraction or an exponent, so 1.0 is not an
  // integer even though its value is whole.
  EXPECT_TRUE(v->members[0].value.integer);
  EXPECT_FALSE(v->members[1].value.integer);
  EXPECT_EQ(v->members[1].value.text, "1.0");
  EXPECT_EQ(v->members[2].value.text, "-2e3");
  // Escapes are decoded to UTF-8, and the surrogate pair is joined into one four-byte character.
  EXPECT_EQ(v->members[3].value.text, "\xC3\xA6\xF0\x9F\x98\x80");
  // Column 15 is where the value starts, not the key. Counting "{", "\"b\": 1, " and "\"a\": "
  // gives 14 characters before 1.0.
  EXPECT_EQ(v->members[1].value.at.column, 15u);
  // as_u64 refuses 1.0 because it is not integer text, and as_i64 refuses -2e3 for its exponent,
  // although both values are whole.
  EXPECT_FALSE(json::as_u64(v->members[1].value));
  EXPECT_EQ(json::as_i64(v->members[2].value), std::nullopt);
}

TEST(JsonReader, NumberRanges) {
  struct Case {
    const char* in;
    bool u32_ok;
    bool u64_ok;
  };
  // Only plain non-negative integer text within range is accepted. 4294967296 is 2^32 and too big
  // for u32, and 18446744073709551616 is 2^64 and too big for u64. "-0", fractions, exponents and
  // strings are refused by both.
  const Case cases[] = {
      {"0", true, true},         {"4294967295", true, true},   {"4294967296", false, true},
      {"18446744073709551615", false, true},                   {"18446744073709551616", false, false},
      {"-1", false, false},      {"1.0", false, false},        {"1e2", false, false},
      {"\"1\"", false, false},   {"-0", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = json::parse(c.in);
    ASSERT_TRUE(v);
    EXPECT_EQ(json::read_u32(*v).has_value(), c.u32_ok);
    EXPECT_EQ(json::read_u64(*v).has_value(), c.u64_ok);
  }
}

struct Pair {
  std::string name;
  // The default of 7 shows whether read_record left an absent optional field alone.
  std::uint64_t count = 7;
};

std::expected<Pair, Error> read_pair(std::string_view text, json::Duplicates duplicates) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  Pair p;
  // Each field pairs a key with its presence and a callback that reads the value into p; an error
  // from a callback ends the read.
  const json::Field fields[] = {
      {"name", json::Presence::required,
       [&](const json::Value& x) -> std::expected<void, Error> {
         auto s = json::read_string(x);
         if (!s) return std::unexpected(s.error());
         p.name = *s;
         return {};
       }},
      {"count", json::Presence::optional,
       [&](const json::Value& x) -> std::expected<void, Error> {
         auto n = json::read_u64(x);
         if (!n) return std::unexpected(n.error());
         p.count = *n;
         return {};
       }},
  };
  // The last argument names the record in errors such as "expected struct Pair".
  auto r = json::read_record(*v, fields, duplicates, "struct Pair");
  if (!r) return std::unexpected(r.error());
  return p;
}

TEST(JsonReader, RecordsFromObjectsAndArrays) {
  using json::Duplicates;
  struct Case {
    const char* name;
    const char* in;
    Duplicates duplicates;
    const char* expect_name;  // null: an error containing `error_part`
    std::uint64_t expect_count;
    const char* error_part;
  };
  // An array fills fields in declaration order. A short array leaves the optional count at 7, and
  // a longer one is refused with its length.
  const Case cases[] = {
      {"object", R"({"count": 3, "extra": [1], "name": "x"})", Duplicates::refuse, "x", 3, ""},
      {"default", R"({"name": "x"})", Duplicates::refuse, "x", 7, ""},
      {"array", R"(["x", 4])", Duplicates::refuse, "x", 4, ""},
      {"short_array", R"(["x"])", Duplicates::refuse, "x", 7, ""},
      {"long_array", R"(["x", 4, 5])", Duplicates::refuse, nullptr, 0, "invalid length 3"},
      {"missing", R"({"count": 3})", Duplicates::refuse, nullptr, 0, "missing field `name`"},
      {"duplicate", R"({"name": "x", "name": "y"})", Duplicates::refuse, nullptr, 0, "duplicate field `name`"},
      {"last_wins", R"({"name": "x", "name": "y"})", Duplicates::last_wins, "y", 7, ""},
      {"wrong_type", R"({"name": 1})", Duplicates::refuse, nullptr, 0, "invalid type: integer `1`, expected a string"},
      {"not_a_record", R"("x")", Duplicates::refuse, nullptr, 0, "expected struct Pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = read_pair(c.in, c.duplicates);
    if (c.expect_name) {
      ASSERT_TRUE(p) << p.error().text;
      EXPECT_EQ(p->name, c.expect_name);
      EXPECT_EQ(p->count, c.expect_count);
    } else {
      ASSERT_FALSE(p);
      EXPECT_NE(p.error().text.find(c.error_part), std::string::npos) << p.error().text;
    }
  }
}

// The same record read by walking the text instead of building it.
std::expected<Pair, Error> read_pair_walked(std::string_view text, json::Duplicates duplicates) {
  auto c = json::open_document(text);
  if (!c) return std::unexpected(c.error());
  Pair p;
  // into_text and scalar(into) bind the fields straight to p's members instead of going through
  // callbacks.
  const json::CursorField fields[] = {
      {"name", json::Presence::required, json::into_text(p.name)},
      {"count", json::Presence::optional, json::scalar(json::into(p.count))},
  };
  auto r = json::read_record(*c, fields, duplicates, "struct Pair");
  if (!r) return std::unexpected(r.error());
  return p;
}

// Walking gives exactly what building gives, errors and their positions included; a syntax error
// anywhere wins over a wrong value before it, as when the document is built first.
TEST(JsonReader, WalkingReadsRecordsAsBuildingDoes) {
  using json::Duplicates;
  // The texts include skipped nested values, wrong values followed by syntax errors, trailing
  // text, empty input, invalid UTF-8 and nesting past the limit, so every error path of both
  // readers is compared.
  const char* texts[] = {
      R"({"count": 3, "extra": [1, {"a": [[]]}], "name": "x"})",
      R"({"name": "x"})",
      R"(["x", 4])",
      R"(["x"])",
      R"(["x", 4, 5, [6, {"7": 8}]])",
      R"({"count": 3})",
      R"({"name": "x", "name": "y"})",
      R"({"name": 1})",
      R"({"name": [1, 2]})",
      R"({"name": {"a": 1}})",
      R"({"count": -1, "name": "x"})",
      R"("x")",
      R"([])",
      "{\n  \"name\": \"x\",\n  \"count\": 1.5\n}",
      R"({"name": 1, "count": [1,})",
      R"({"name": "x"} {})",
      R"({"name": "x", "count": 2)",
      "",
      "  ",
      "\xFF",
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
      "[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
  };
  for (const char* text : texts) {
    for (auto duplicates : {Duplicates::refuse, Duplicates::last_wins}) {
      SCOPED_TRACE(text);
      auto built = read_pair(text, duplicates);
      auto walked = read_pair_walked(text, duplicates);
      // On a mismatch the message shows the error of whichever reader failed.
      ASSERT_EQ(built.has_value(), walked.has_value()) << (built ? walked.error().text : built.error().text);
      if (built) {
        EXPECT_EQ(walked->name, built->name);
        EXPECT_EQ(walked->count, built->count);
      } else {
        EXPECT_EQ(walked.error().text, built.error().text);
      }
    }
  }
}

TEST(JsonReader, WalkingCountsAndPassesOver) {
  auto c = json::open_document(R"( [1, "two", [3, [4]], {"five": [5]}, null] )");
  ASSERT_TRUE(c) << c.error().text;
  EXPECT_EQ(json::peek(*c), json::Kind::array);
  // Column 2 is where the array starts, after the leading space.
  EXPECT_EQ(json::here(*c).column, 2u);
  // count_items leaves the cursor in place, since each_item below still sees all five items.
  EXPECT_EQ(json::count_items(*c), 5u);
  std::vector<std::string> seen;
  auto r = json::each_item(*c, [&](json::Cursor& item) -> std::expected<void, Error> {
    // shallow reads one value without its children, so arrays and objects come back with no items
    // or members, and describe names them as the error texts do.
    auto v = json::shallow(item);
    if (!v) return std::unexpected(v.error());
    seen.push_back(json::describe(*v));
    EXPECT_TRUE(v->items.empty() && v->members.empty());
    return {};
  });
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(seen, (std::vector<std::string>{"integer `1`", "string \"two\"", "sequence", "map", "null"}));
}

// A number or string quoted in an error text stops after 100 characters (not bytes) with "…";
// everything else in the text, and every shorter quote, stays as it was.
TEST(JsonReader, ErrorTextsQuoteAtMostAHundredCharacters) {
  // A 16 MiB document of digits checks that only the first 100 of them are ever quoted.
  const std::string huge(16 * 1024 * 1024 - 16, '7');
  const std::string digits(1000, '7');
  const std::string hundred_digits(100, '7');
  std::string accents;  // "é" 101 times: 202 bytes
  for (int k = 0; k < 101; ++k) accents += "\xC3\xA9";
  // The "…" character in UTF-8, appended after a quote is cut.
  const std::string cut = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string in;
    std::string error;  // the whole text, by the building and by the walking reader alike
  };
  const Case cases[] = {
      {"huge_integer", R"({"count": )" + huge + "}",
       "invalid value: integer `" + hundred_digits + cut + "`, expected u64 at line 1 column 11"},
      {"huge_integer_as_a_text", R"({"name": )" + digits + "}",
       "invalid type: integer `" + hundred_digits + cut + "`, expected a string at line 1 column 10"},
      {"long_fraction", R"({"name": 1.)" + digits + "}",
       "invalid type: floating point `1." + hundred_digits.substr(2) + cut + "`, expected a string at line 1 column 10"},
      {"long_string", R"({"count": ")" + digits + R"("})",
       "invalid type: string \"" + hundred_digits + cut + "\", expected u64 at line 1 column 11"},
      {"characters_not_bytes", R"({"count": ")" + accents + R"("})",
       "invalid type: string \"" + accents.substr(0, 200) + cut + "\", expected u64 at line 1 column 11"},
      {"hundred_characters_whole", R"({"count": ")" + accents.substr(0, 200) + R"("})",
       "invalid type: string \"" + accents.substr(0, 200) + "\", expected u64 at line 1 column 11"},
      {"hundred_digits_whole", R"({"count": )" + hundred_digits + "}",
       "invalid value: integer `" + hundred_digits + "`, expected u64 at line 1 column 11"},
      {"short_quotes_whole", R"({"count": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {"escapes_decoded_then_quoted", R"({"count": "a\"b\u00e9"})",
       "invalid type: string \"a\"b\xC3\xA9\", expected u64 at line 1 column 11"},
      {"no_quote", R"({"count": [1]})", "invalid type: sequence, expected u64 at line 1 column 11"},
      {"record_texts", R"({"count": 1})", "missing field `name` at line 1 column 1"},
      {"syntax", R"({"count": 1,})", "trailing comma at line 1 column 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The building and the walking reader must each produce exactly this whole text.
    for (const auto& read : {read_pair(c.in, json::Duplicates::refuse), read_pair_walked(c.in, json::Duplicates::refuse)}) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().text, c.error);
    }
  }
}

TEST(JsonWrite, OrderAndFormat) {
  Json free;
  free["b"] = 1;
  free["a"] = Json{{"z", 1}, {"Y", 2}};
  // Json orders keys by byte value, so "Y" comes before "z" and "a" before "b", whatever order
  // they were set in.
  EXPECT_EQ(jsonw::compact(free), R"({"a":{"Y":2,"z":1},"b":1})");
  OrderedJson record;
  record["b"] = nullptr;
  record["a"] = "\xC3\xA6\xFF";
  // OrderedJson keeps insertion order, and a byte that is not valid UTF-8 is written as the
  // Unicode replacement character.
  EXPECT_EQ(jsonw::pretty(record), "{\n  \"b\": null,\n  \"a\": \"\xC3\xA6\xEF\xBF\xBD\"\n}");
}

}  // namespace
