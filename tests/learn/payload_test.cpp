/*
 * Checks the exact text write_learn_json makes from a LearnPayload: two-space indentation, a fixed
 * member order, every top-level list written even when empty, unset optional members left out, and
 * no newline after the closing brace. PayloadMeter, built once on a whole payload, must predict
 * the written length of leading cuts of it against a limit. Invalid UTF-8 and control bytes must
 * be replaced or escaped.
 */
#include "learn/payload.h"

#include <gtest/gtest.h>

#include "util/json_reader.h"

namespace learn {
namespace {

// Only the header strings are set, so every list is empty; managerVersion is not set here yet
// appears in the expected text.
LearnPayload header() {
  LearnPayload p;
  p.install_id = "0123456789abcdef0123456789abcdef";
  p.addon_version = "1.2.0";
  p.day = "2026-12-14";
  return p;
}

TEST(LearnJson, EmptyListsAreWrittenAndNothingFollowsTheBrace) {
  EXPECT_EQ(write_learn_json(header()),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"kind\": \"vavedad-ivore-dedoz\",\n"
            "  \"installId\": \"0123456789abcdef0123456789abcdef\",\n"
            "  \"managerVersion\": \"1.1.0\",\n"
            "  \"addonVersion\": \"1.2.0\",\n"
            "  \"day\": \"2026-12-14\",\n"
            "  \"quests\": [],\n"
            "  \"services\": [],\n"
            "  \"sells\": [],\n"
            "  \"loot\": [],\n"
            "  \"items\": []\n"
            "}");
}

// Quest 7 has only id and title, showing that unset members are left out, while quest 9 sets every
// member; only the second service has a name.
LearnPayload full() {
  LearnPayload p = header();
  p.quests.push_back({.id = 7, .title = "Only a title"});
  LearnQuest q{.id = 9, .title = "T \"q\"\n", .level = 12, .description = "d", .objectives_text = "o"};
  // The second objective's empty kind is still written, so a member is left out only when unset,
  // not when empty.
  q.objectives = {{.text = "Kill"}, {.text = "Loot", .kind = "", .required = 8}};
  q.giver = "Giver";
  q.turnin = "Taker";
  // Whole coordinates such as 50 and 0 are expected as 50.0 and 0.0, while 12.5 stays as it is.
  q.accept = LearnSpot{.map = 1, .x = 50, .y = 12.5};
  q.handin = LearnSpot{.map = 2, .x = 0, .y = 100};
  q.completion = "c";
  q.progress = "p";
  q.rewards = "i1:1";
  q.reward_names = {"Sword"};
  p.quests.push_back(q);
  p.services.push_back({.npc = 5, .map = 1, .x = 50, .y = 12.5, .roles = {"vendor", "mail"}});
  p.services.push_back({.npc = 6, .map = 1, .x = 0.1, .y = 99.9, .name = "Smith", .roles = {"repair"}});
  p.sells.push_back({.npc = 5, .items = {10, 12}});
  p.loot.push_back({.npc = 6, .items = {11}});
  p.items.push_back({.id = 10, .name = "Bread"});
  return p;
}

TEST(LearnJson, MembersInOrderAndAbsentOnesLeftOut) {
  const std::string text = write_learn_json(full());
  const std::string quests =
      "  \"quests\": [\n"
      "    {\n"
      "      \"id\": 7,\n"
      "      \"title\": \"Only a title\"\n"
      "    },\n"
      "    {\n"
      "      \"id\": 9,\n"
      "      \"title\": \"T \\\"q\\\"\\n\",\n"
      "      \"level\": 12,\n"
      "      \"description\": \"d\",\n"
      "      \"objectivesText\": \"o\",\n"
      "      \"objectives\": [\n"
      "        {\n"
      "          \"text\": \"Kill\"\n"
      "        },\n"
      "        {\n"
      "          \"text\": \"Loot\",\n"
      "          \"kind\": \"\",\n"
      "          \"required\": 8\n"
      "        }\n"
      "      ],\n"
      "      \"giver\": \"Giver\",\n"
      "      \"turnin\": \"Taker\",\n"
      "      \"accept\": {\n"
      "        \"map\": 1,\n"
      "        \"x\": 50.0,\n"
      "        \"y\": 12.5\n"
      "      },\n"
      "      \"handin\": {\n"
      "        \"map\": 2,\n"
      "        \"x\": 0.0,\n"
      "        \"y\": 100.0\n"
      "      },\n"
      "      \"completion\": \"c\",\n"
      "      \"progress\": \"p\",\n"
      "      \"rewards\": \"i1:1\",\n"
      "      \"rewardNames\": [\n"
      "        \"Sword\"\n"
      "      ]\n"
      "    }\n"
      "  ],\n";
  // The text is searched rather than compared whole, since the header comes first; the full text
  // is printed on failure.
  EXPECT_NE(text.find(quests), std::string::npos) << text;
  const std::string rest =
      "  \"services\": [\n"
      "    {\n"
      "      \"npc\": 5,\n"
      "      \"map\": 1,\n"
      "      \"x\": 50.0,\n"
      "      \"y\": 12.5,\n"
      "      \"roles\": [\n"
      "        \"vendor\",\n"
      "        \"mail\"\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"npc\": 6,\n"
      "      \"map\": 1,\n"
      "      \"x\": 0.1,\n"
      "      \"y\": 99.9,\n"
      "      \"name\": \"Smith\",\n"
      "      \"roles\": [\n"
      "        \"repair\"\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"sells\": [\n"
      "    {\n"
      "      \"npc\": 5,\n"
      "      \"items\": [\n"
      "        10,\n"
      "        12\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"loot\": [\n"
      "    {\n"
      "      \"npc\": 6,\n"
      "      \"items\": [\n"
      "        11\n"
      "      ]\n"
      "    }\n"
      "  ],\n"
      "  \"items\": [\n"
      "    {\n"
      "      \"id\": 10,\n"
      "      \"name\": \"Bread\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_TRUE(text.ends_with(rest)) << text;
  // The written text must also parse as JSON, escapes and number forms included.
  EXPECT_TRUE(json::parse(text).has_value());
}

TEST(LearnJson, MeasuredLengthsMatchTheWrittenText) {
  const LearnPayload p = full();
  PayloadMeter meter(p);
  // Nine cuts in all, 0 to 2 quests by 0 to 2 services, each checked against the text written from
  // the same cut.
  for (std::size_t q = 0; q <= p.quests.size(); ++q) {
    for (std::size_t s = 0; s <= p.services.size(); ++s) {
      LearnPayload cut = p;
      cut.quests.resize(q);
      cut.services.resize(s);
      // Items are cleared to match .items = 0 below, while sells and loot keep their one entry
      // each.
      cut.items.clear();
      SCOPED_TRACE(testing::Message() << q << " quests, " << s << " services");
      const std::size_t written = write_learn_json(cut).size();
      const ListLengths n{.quests = q, .services = s, .sells = 1, .loot = 1, .items = 0};
      EXPECT_EQ(meter.length(n, written), written);
      // A limit one byte short must yield a value above the limit, which is how the meter reports
      // a text as too long.
      EXPECT_GT(meter.length(n, written - 1), written - 1);
    }
  }
  // A limit far below the text: measuring stops early yet still reports too long.
  PayloadMeter early(p);
  const ListLengths all{.quests = 2, .services = 2, .sells = 1, .loot = 1, .items = 1};
  EXPECT_GT(early.length(all, 10), 10u);
  // After stopping early, the same meter still measures the whole text exactly when the limit
  // cannot be reached.
  EXPECT_EQ(early.length(all, SIZE_MAX), write_learn_json(p).size());
}

TEST(LearnJson, InvalidUtf8IsReplaced) {
  LearnPayload p = header();
  p.items.push_back({.id = 1, .name = "a\xff" "b\x01"});
  const std::string text = write_learn_json(p);
  EXPECT_NE(text.find("\"a\xEF\xBF\xBD" "b\\u0001\""), std::string::npos) << text;
}

}  // namespace
}  // namespace learn
