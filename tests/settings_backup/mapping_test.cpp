/*
 * Checks that deserialize_mapping reads a mapping written either as an object with accounts and
 * characters fields, in any order and with other fields ignored, or as a two-element array of
 * account map then character map, and that each malformed shape is refused. Every case first
 * parses as JSON, so each failure comes from the mapping reader and not from the parser.
 */
#include <gtest/gtest.h>

#include "settings_backup/mapping.h"

namespace {

TEST(Mapping, BothFormsAndTheirFaults) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;  // empty when the mapping is read
  };
  // Error texts are matched as substrings, so a case can pin only the fault or, like the first
  // failing case, also the position reported with it.
  const Case cases[] = {
      {"object", R"({"accounts":{"A":"B"},"characters":{"A/r/c":"B/r/c"},"other":[1]})", ""},
      {"object in any order", R"({"characters":{"A/r/c":"B/r/c"},"accounts":{"A":"B"}})", ""},
      {"pair", R"([{"A":"B"},{"A/r/c":"B/r/c"}])", ""},
      {"missing characters", R"({"accounts":{}})", "missing field `characters` at line 1 column 1"},
      {"missing accounts", R"({"characters":{}})", "missing field `accounts`"},
      {"accounts twice", R"({"accounts":{},"characters":{},"accounts":{}})", "duplicate field `accounts`"},
      {"map key twice", R"({"accounts":{"A":"B","A":"C"},"characters":{}})", "duplicate key `A`"},
      {"value not text", R"({"accounts":{"A":1},"characters":{}})", "invalid type: integer `1`, expected a string"},
      {"map not object", R"({"accounts":[],"characters":{}})", "invalid type: sequence, expected a map"},
      {"short array", R"([{}])", "invalid length 1"},
      {"long array", R"([{},{},{}])", "invalid length 3"},
      {"empty array", R"([])", "invalid length 0"},
      {"text", R"("m")", "invalid type: string \"m\", expected struct Mapping"},
      {"null", "null", "invalid type: null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = json::parse(c.json);
    ASSERT_TRUE(v.has_value());
    auto m = settings_backup::deserialize_mapping(*v);
    // An empty error marks a case that must succeed, and every such case holds the same one
    // account pair and one character pair.
    if (*c.error == '\0') {
      ASSERT_TRUE(m.has_value()) << m.error().text;
      EXPECT_EQ(m->accounts, (std::map<std::string, std::string>{{"A", "B"}}));
      EXPECT_EQ(m->characters, (std::map<std::string, std::string>{{"A/r/c", "B/r/c"}}));
    } else {
      ASSERT_FALSE(m.has_value());
      EXPECT_NE(m.error().text.find(c.error), std::string::npos) << m.error().text;
    }
  }
}

}  // namespace
