/*
 * Checks the swap journal's text form and its reader: journal_text writes the fields in a fixed
 * order with two-space indentation, and read_journal turns that text, or one written by hand, back
 * into a Journal or an error. The first test pins the exact text, then adds a pending move and
 * reads the text back. The second runs a table of texts through read_journal and checks only
 * whether each one reads.
 */
#include <gtest/gtest.h>

#include "swap/journal.h"

namespace {

TEST(Journal, TextKeepsFieldOrderAndRoundTrips) {
  swap::Journal journal{"20261214-101500123", "/g/Interface/AddOns/.RevodizUriveZizivar-staging/s",
                           {"DuvuredErovo", "DuvuredErovo_Nav"}, {"DuvuredErovo"}, false, std::nullopt};
  // With moving unset the text ends at done and has no moving key; the expected string fixes both
  // the key order and the indentation.
  EXPECT_EQ(swap::journal_text(journal),
            "{\n"
            "  \"stamp\": \"20261214-101500123\",\n"
            "  \"staging\": \"/g/Interface/AddOns/.RevodizUriveZizivar-staging/s\",\n"
            "  \"moved_out\": [\n    \"DuvuredErovo\",\n    \"DuvuredErovo_Nav\"\n  ],\n"
            "  \"moved_in\": [\n    \"DuvuredErovo\"\n  ],\n"
            "  \"done\": false\n"
            "}");
  // Setting a pending move only after the exact-text check lets the round trip below cover the
  // moving field as well.
  journal.moving = swap::PendingMove{"DuvuredErovo_Nav", swap::PendingMove::To::addons};
  auto read = swap::read_journal(swap::journal_text(journal));
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->moved_out, journal.moved_out);
  EXPECT_EQ(read->moved_in, journal.moved_in);
  ASSERT_TRUE(read->moving.has_value());
  EXPECT_EQ(read->moving->name, "DuvuredErovo_Nav");
  EXPECT_EQ(read->moving->to, swap::PendingMove::To::addons);
}

TEST(Journal, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool reads;
  };
  // The accepted texts show that key order and unknown keys do not matter and that moving may be
  // null. The refused ones show that done is required and must be a boolean, that keys may not
  // repeat, that names must be strings, that nothing may follow the object, that a move's to value
  // must be a known one, and that the top level must be an object.
  const Case cases[] = {
      {"any_order_and_extra_keys",
       R"({"done":true,"extra":1,"moved_in":[],"moved_out":["DuvuredErovo"],"staging":"s","stamp":"t"})", true},
      {"moving_null", R"({"stamp":"t","staging":"s","moved_out":[],"moved_in":[],"done":false,"moving":null})",
       true},
      {"trailing_white_space", "{\"stamp\":\"t\",\"staging\":\"s\",\"moved_out\":[],\"moved_in\":[],\"done\":false}\n ",
       true},
      {"not_json", "journal", false},
      {"missing_done", R"({"stamp":"t","staging":"s","moved_out":[],"moved_in":[]})", false},
      {"repeated_key", R"({"stamp":"t","stamp":"u","staging":"s","moved_out":[],"moved_in":[],"done":false})", false},
      {"done_as_text", R"({"stamp":"t","staging":"s","moved_out":[],"moved_in":[],"done":"false"})", false},
      {"name_not_text", R"({"stamp":"t","staging":"s","moved_out":[1],"moved_in":[],"done":false})", false},
      {"text_after_object", R"({"stamp":"t","staging":"s","moved_out":[],"moved_in":[],"done":false} x)", false},
      {"moving_to_elsewhere",
       R"({"stamp":"t","staging":"s","moved_out":[],"moved_in":[],"done":false,"moving":{"name":"x","to":"up"}})",
       false},
      {"array", R"(["t","s",[],[],false])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(swap::read_journal(c.text).has_value(), c.reads);
  }
}

}  // namespace
