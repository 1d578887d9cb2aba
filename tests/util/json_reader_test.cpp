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
  EXPECT_TRUE(v->members[0].value.integer);
  EXPECT_FALSE(v->members[1].value.integer);
  EXPECT_EQ(v->members[1].value.text, "1.0");
  EXPECT_EQ(v->members[2].value.text, "-2e3");
  EXPECT_EQ(v->members[3].value.text, "\xC3\xA6\xF0\x9F\x98\x80");
  EXPECT_EQ(v->members[1].value.at.column, 15u);
  EXPECT_FALSE(json::as_u64(v->members[1].value));
  EXPECT_EQ(json::as_i64(v->members[2].value), std::nullopt);
}

TEST(JsonReader, NumberRanges) {
  struct Case {
    const char* in;
    bool u32_ok;
    bool u64_ok;
  };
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
  std::uint64_t count = 7;
};

std::expected<Pair, Error> read_pair(std::string_view text, json::Duplicates duplicates) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  Pair p;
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

TEST(JsonWrite, OrderAndFormat) {
  Json free;
  free["b"] = 1;
  free["a"] = Json{{"z", 1}, {"Y", 2}};
  EXPECT_EQ(jsonw::compact(free), R"({"a":{"Y":2,"z":1},"b":1})");
  OrderedJson record;
  record["b"] = nullptr;
  record["a"] = "\xC3\xA6\xFF";
  EXPECT_EQ(jsonw::pretty(record), "{\n  \"b\": null,\n  \"a\": \"\xC3\xA6\xEF\xBF\xBD\"\n}");
}

}  // namespace
