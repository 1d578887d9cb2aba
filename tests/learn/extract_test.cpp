/*
 * Tests the extraction that turns learning-file texts into a LearnPayload: ids and coordinates,
 * quests and objectives, services, sells, loot and item names, the add-on version, and the size
 * cap. It also tests how own names and markers in shared text are refused or replaced by $N. The
 * helper build calls build_learn_payload with fixed own names, install id and day. db wraps a body
 * in the DuvuredErovoLearnDB table, and in_every_field puts one text into all five text fields to
 * see which of them survive.
 */
#include "learn/extract.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace learn {
namespace {

using sv::SvKey;
using sv::SvValue;

// Entries are lower-case, and the tests show matching ignores case: "Bob" and "BOB" are both
// caught.
const OwnNames own = {.character_names = {"bob"}, .account_names = {"argent dawn"}};

LearnPayload build(std::vector<std::string> texts, std::string version = "1.2.0") {
  return build_learn_payload(std::move(texts), own, "0123456789abcdef0123456789abcdef", version, "2026-12-14");
}

std::string db(std::string_view body) { return "DuvuredErovoLearnDB = {\n" + std::string(body) + "\n}\n"; }

// Accepted ids run from 1 to 99,999,999. Name keys may carry a leading "+" or zeros, but no blank,
// minus sign, fraction or letter. A digit string too long for an int64 is refused instead of
// wrapping round.
TEST(Extract, Ids) {
  struct Case {
    const char* name;
    SvKey key;
    std::optional<std::int64_t> id;
  };
  const Case cases[] = {
      {"int", SvKey::integer(123), 123},
      {"name", SvKey::name("123"), 123},
      {"plus", SvKey::name("+123"), 123},
      {"zeros", SvKey::name("00123"), 123},
      {"letter", SvKey::name("12a"), std::nullopt},
      {"fraction", SvKey::name("1.5"), std::nullopt},
      {"negative", SvKey::name("-5"), std::nullopt},
      {"blank", SvKey::name(" 12"), std::nullopt},
      {"huge", SvKey::name("99999999999999999999"), std::nullopt},
      {"zero", SvKey::integer(0), std::nullopt},
      {"too_big", SvKey::integer(100'000'000), std::nullopt},
      {"largest", SvKey::integer(99'999'999), 99'999'999},
      {"text_key", SvKey::text("12.5"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_id(c.key), c.id);
  }
}

// The range 0 to 100 is checked before rounding to one decimal, half up. So 45.25 becomes 45.3,
// and 100.04 is refused even though it would round to 100.0. Strings, infinity, NaN and a null
// pointer give nothing.
TEST(Extract, Coordinates) {
  struct Case {
    const char* name;
    SvValue value;
    std::optional<double> coord;
  };
  const Case cases[] = {
      {"rounds_half_up", SvValue::number(45.25), 45.3},
      {"top", SvValue::number(100), 100.0},
      {"zero", SvValue::number(0), 0.0},
      {"past_top_before_rounding", SvValue::number(100.04), std::nullopt},
      {"negative", SvValue::number(-0.01), std::nullopt},
      {"string", SvValue::string("50"), std::nullopt},
      {"infinite", SvValue::number(std::numeric_limits<double>::infinity()), std::nullopt},
      {"nan", SvValue::number(std::nan("")), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_coord(&c.value), c.coord);
  }
  EXPECT_EQ(read_coord(nullptr), std::nullopt);
}

// Ids come out in ascending order, and the first entry seen for an id keeps it. The int key 123
// beats the later name key "123", and the second file's 7 neither replaces nor fills in the first.
// "00009" holds none of the fields that kept 7, 10 or 11, so 9 is missing, and the full [9] in the
// second file does not take its place. The string level "12" is read as 12, while the levels 81
// and 0 are refused.
TEST(Extract, QuestIdsAndPrecedence) {
  const std::string first = db(R"lua(
    quests = {
      [123] = { title = "Int key" },
      ["123"] = { title = "Name key, later in the table" },
      ["+7"] = { title = "Seven", level = "12" },
      ["00009"] = { level = 5, objectives = { { text = "Kill" } }, rewards = "i1:1" },
      ["12a"] = { title = "bad key" },
      [0] = { title = "zero" },
      [8] = "not a table",
      [10] = { description = "Only a description", level = 81 },
      [11] = { accept = { map = 1, x = 50, y = 12.5 }, level = 0 },
    })lua");
  const std::string second = db(R"lua(
    quests = {
      [7] = { title = "Seven again", description = "filled in later" },
      [9] = { title = "Nine, full this time" },
      [12] = { title = "Twelve" },
    })lua");
  const auto p = build({first, second});
  std::vector<std::int64_t> ids;
  for (const auto& q : p.quests) ids.push_back(q.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 10, 11, 12, 123}));
  EXPECT_EQ(p.quests[0].title, "Seven");
  EXPECT_EQ(p.quests[0].level, 12);
  EXPECT_EQ(p.quests[0].description, std::nullopt);
  EXPECT_EQ(p.quests[1].level, std::nullopt);
  EXPECT_EQ(p.quests[2].level, std::nullopt);
  ASSERT_TRUE(p.quests[2].accept);
  EXPECT_EQ(p.quests[2].accept->y, 12.5);
  EXPECT_EQ(p.quests[4].title, "Int key");
}

// Own names are refused in names and replaced in running text. Giver "Bob" is refused, while
// "Hello Bob." and "bob!" become $N. The progress text with a player link is refused. The rewards
// string is trimmed, and the codes refused below are x1, i1234567890 and a count of 1234567.
// reward_names keeps only strings from the array part: [6] lies past the gap at 5, and "Bob's axe"
// is refused.
TEST(Extract, QuestTexts) {
  const std::string long_title = std::string(81, 'x');
  const auto p = build({db(R"lua(
    quests = {
      [1] = { title = "Two\nlines", giver = "Bob", turnin = "Old Tom", description = "Hello Bob.",
              completion = "Done, bob!", progress = "|Hplayer:x|h[x]|h", objectivesText = "Go",
              rewards = "  i123:1, c45:-2; r6:10  ", rewardNames = { "Sword", "Bob's axe", 5, "Shield", [6] = "Far" } },
      [2] = { title = "Line\n)lua" + long_title + R"lua(", description = "d", rewards = "x1:1" },
      [3] = { title = "t", rewards = "i1234567890:1" },
      [4] = { title = "t", rewards = "i1:1234567" },
    })lua")});
  ASSERT_EQ(p.quests.size(), 4u);
  const auto& q = p.quests[0];
  EXPECT_EQ(q.title, "Two\nlines");
  EXPECT_EQ(q.giver, std::nullopt);
  EXPECT_EQ(q.turnin, "Old Tom");
  EXPECT_EQ(q.description, "Hello $N.");
  EXPECT_EQ(q.completion, "Done, $N!");
  EXPECT_EQ(q.progress, std::nullopt);
  EXPECT_EQ(q.objectives_text, "Go");
  EXPECT_EQ(q.rewards, "i123:1, c45:-2; r6:10");
  EXPECT_EQ(q.reward_names, (std::vector<std::string>{"Sword", "Shield"}));
  EXPECT_EQ(p.quests[1].title, std::nullopt);
  EXPECT_EQ(p.quests[1].rewards, std::nullopt);
  EXPECT_EQ(p.quests[2].rewards, std::nullopt);
  EXPECT_EQ(p.quests[3].rewards, std::nullopt);
}

// Counts such as "3/8" are stripped at the front or after a colon, and Arabic-Indic digits count
// too. A lower-case "(complete)" is stripped, but "(Complete)" is kept, and once the suffix goes
// the count before it stays. The bare "3/8" becomes empty and is dropped, as are entries that
// aren't tables or whose text isn't a string. [13] lies past the gap at 12. Kinds of 21
// characters, with a digit or with a blank are refused. An empty kind stays, required 0 is
// dropped, and "12" is read as 12.
TEST(Extract, Objectives) {
  const auto p = build({db(R"lua(
    quests = { [1] = { title = "t", objectives = {
      { text = "3/8 Kobolds slain", kind = "monster", required = 8 },
      { text = "Kobolds slain: 3/8", kind = "", required = 0 },
      { text = "Kill the boar (complete)", kind = "abcdefghijklmnopqrstu" },
      { text = "Kill the boar (Complete)", kind = "item2" },
      { text = "Kobolds slain: 3/8 (complete)", kind = "two words", required = "12" },
      { text = "3/8" },
      { text = "Find Bob's camp" },
      "not a table",
      { text = 5 },
      { text = "Kobolds slain ٣/٨" },
      { text = "Far away" },
      [13] = { text = "past the array part" },
    } } })lua")});
  ASSERT_EQ(p.quests.size(), 1u);
  const auto& o = p.quests[0].objectives;
  std::vector<std::string> texts;
  for (const auto& x : o) texts.push_back(x.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Kobolds slain", "Kobolds slain", "Kill the boar", "Kill the boar (Complete)",
                                             "Kobolds slain: 3/8", "Find $N's camp", "Kobolds slain", "Far away"}));
  ASSERT_EQ(o.size(), 8u);
  EXPECT_EQ(o[0].kind, "monster");
  EXPECT_EQ(o[0].required, 8);
  EXPECT_EQ(o[1].kind, "");
  EXPECT_EQ(o[1].required, std::nullopt);
  EXPECT_EQ(o[2].kind, std::nullopt);
  EXPECT_EQ(o[3].kind, std::nullopt);
  EXPECT_EQ(o[4].kind, std::nullopt);
  EXPECT_EQ(o[4].required, 12);
}

// Kinds are compared whole and without regard to case against both character and account names,
// after compatibility folding: "Zed" matches the full-width form in mine. A longer word that
// merely contains a name, such as "Bobby", is kept. A matching kind is removed, not replaced with
// $N.
TEST(Extract, ObjectiveKindIsNeverAnOwnName) {
  const OwnNames mine = {.character_names = {"bob", "\uFF5A\uFF45\uFF44"}, .account_names = {"myacct", "stormrage"}};
  struct Case {
    const char* name;
    const char* kind;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"character", "Bob", std::nullopt},
      {"character_upper", "BOB", std::nullopt},
      {"account", "MyAcct", std::nullopt},
      {"realm", "stormrage", std::nullopt},
      {"character_in_folded_form", "Zed", std::nullopt},
      {"longer_word", "Bobby", "Bobby"},
      {"ordinary", "monster", "monster"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = build_learn_payload(
        {db(std::string(R"lua(quests = { [1] = { title = "t", objectives = { { text = "Slay", kind = ")lua") + c.kind +
            "\" } } } }")},
        mine, "0123456789abcdef0123456789abcdef", "1.2.0", "2026-12-14");
    ASSERT_EQ(p.quests.size(), 1u);
    ASSERT_EQ(p.quests[0].objectives.size(), 1u);
    EXPECT_EQ(p.quests[0].objectives[0].kind, c.out);
  }
}

// The five fields a text can take: a quest's title, description and giver, an objective's text
// and an item's name.
struct Fields {
  std::optional<std::string> title, description, giver, objective, item;
};

// Escapes newline, quote and backslash so any probe becomes one valid Lua string literal. Every
// other byte, UTF-8 included, passes through unchanged: a"b becomes "a\"b".
std::string lua_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// The quest has an accept position, so it survives even when its title, description and objective
// are all refused. Any field refused, or a quest or item dropped, stays nullopt.
Fields in_every_field(std::string_view text) {
  const std::string q = lua_quoted(text);
  const auto p = build({db("quests = { [1] = { title = " + q + ", description = " + q + ", giver = " + q +
                           ", accept = { map = 1, x = 1, y = 1 }, objectives = { { text = " + q +
                           " } } } }, world = { names = { [1] = " + q + " } }")});
  Fields f;
  if (!p.quests.empty()) {
    const auto& quest = p.quests[0];
    f.title = quest.title;
    f.description = quest.description;
    f.giver = quest.giver;
    if (!quest.objectives.empty()) f.objective = quest.objectives[0].text;
  }
  if (!p.items.empty()) f.item = p.items[0].name;
  return f;
}

// An own name or a marker that a reader sees whole is refused in every field, whatever format
// characters, compatibility forms or white space of other kinds stand in it.
TEST(Extract, WhatAReaderSeesIsRefusedInEveryField) {
  // Each probe hides a realm name, a character name, a mail or web address, or a "#1234" tag
  // behind other spaces, line breaks, zero-width or soft-hyphen characters, full-width forms,
  // direction overrides or strike-through marks. Each must be refused in all five fields. Even the
  // text that also names Bob is refused outright, not given $N.
  const char* const probes[] = {
      "Welcome to Argent\u00A0 Dawn",
      "Argent \u00A0Dawn",
      "Argent\u00A0\u00A0Dawn",
      "Argent\u2009 Dawn",
      "Argent \u200B Dawn",
      "Argent  Dawn",
      "Argent\u00A0Dawn",
      "Argent\u1680 Dawn",
      "Argent\u2028Dawn",
      "Argent\nDawn",
      "Hello Bob, welcome to Argent\u00A0 Dawn",
      "john\u200B@example.com",
      "john@exam\u00ADple.com",
      "http\u200B://example.com",
      "Name\u00AD#1234",
      "Name#1234\u200D",
      "\uFF57\uFF57\uFF57\uFF0Eexample\uFF0Ecom",
      // Shown in the other order: john@example.com, www.example.com, Argent Dawn.
      "Mail \u202Emoc.elpmaxe@nhoj\u202C",
      "See \u202Emoc.elpmaxe.www\u202C",
      "Welcome to \u202Enwad tnegrA\u202C",
      "\u2067nwaD tnegrA\u2069",
      // Struck through: a stroke over every letter.
      "B\u0336o\u0336b\u0336",
      "A\u0336r\u0336g\u0336e\u0336n\u0336t\u0336 D\u0336a\u0336w\u0336n\u0336",
      "john@exam\u0336ple.com",
      "w\u0336w\u0336w\u0336.example.com",
  };
  for (const char* probe : probes) {
    SCOPED_TRACE(probe);
    const Fields f = in_every_field(probe);
    EXPECT_EQ(f.title, std::nullopt);
    EXPECT_EQ(f.description, std::nullopt);
    EXPECT_EQ(f.giver, std::nullopt);
    EXPECT_EQ(f.objective, std::nullopt);
    EXPECT_EQ(f.item, std::nullopt);
  }
}

// Texts that hold no own name and no marker, as a reader sees them, keep their answer; a
// character name that the text merely mentions is replaced, and the text is shared.
TEST(Extract, TextsWithoutOwnNamesOrMarkersKeepTheirAnswer) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> as_name;  // title, giver and item
    std::optional<std::string> as_text;  // description and objective; the title when refused as a name
  };
  const std::vector<Case> cases = {
      {"plain", "Kill ten boars", "Kill ten boars", "Kill ten boars"},
      {"character", "Hello Bob", std::nullopt, "Hello $N"},
      {"character_before_no_break_space", "Bob\u00A0 waits", std::nullopt, "$N\u00A0 waits"},
      {"character_before_zero_width_space", "Hello Bob\u200B", std::nullopt, "Hello $N\u200B"},
      {"character_twice", "Bob\u00A0Bob", std::nullopt, "$N\u00A0$N"},
      {"realm_as_part_of_a_word", "Argent\u00A0 Dawnbreaker", "Argent\u00A0 Dawnbreaker", "Argent\u00A0 Dawnbreaker"},
      {"realm_words_apart", "Argent\u00A0 and Dawn", "Argent\u00A0 and Dawn", "Argent\u00A0 and Dawn"},
      {"blanks_of_other_kinds", "Rest\u2009 by\u00A0\u00A0the fire", "Rest\u2009 by\u00A0\u00A0the fire",
       "Rest\u2009 by\u00A0\u00A0the fire"},
      {"lines", "First line\nSecond line", std::nullopt, "First line\nSecond line"},
      {"at_sign_alone", "meet \uFF20 the inn", "meet \uFF20 the inn", "meet \uFF20 the inn"},
      {"number_after_blank", "quest\u00A0#1234", "quest\u00A0#1234", "quest\u00A0#1234"},
      {"fullwidth_words", "\uFF26\uFF55\uFF4C\uFF4C \uFF57\uFF4F\uFF52\uFF44\uFF53",
       "\uFF26\uFF55\uFF4C\uFF4C \uFF57\uFF4F\uFF52\uFF44\uFF53", "\uFF26\uFF55\uFF4C\uFF4C \uFF57\uFF4F\uFF52\uFF44\uFF53"},
      {"zero_width_inside_a_word", "Gold\u200Bcoins", "Gold\u200Bcoins", "Gold\u200Bcoins"},
      // Accented quest texts, written with composed letters and with letters and combining marks.
      {"french", "Le D\u00E9fi du Ma\u00EEtre", "Le D\u00E9fi du Ma\u00EEtre", "Le D\u00E9fi du Ma\u00EEtre"},
      {"french_decomposed", "Le De\u0301fi du Mai\u0302tre",
       "Le De\u0301fi du Mai\u0302tre",
       "Le De\u0301fi du Mai\u0302tre"},
      {"german", "\u00DCber die Br\u00FCcke nach S\u00FCden",
       "\u00DCber die Br\u00FCcke nach S\u00FCden",
       "\u00DCber die Br\u00FCcke nach S\u00FCden"},
      {"german_decomposed", "U\u0308ber die Bru\u0308cke nach Su\u0308den",
       "U\u0308ber die Bru\u0308cke nach Su\u0308den",
       "U\u0308ber die Bru\u0308cke nach Su\u0308den"},
      {"spanish", "La monta\u00F1a del se\u00F1or \u00BFAd\u00F3nde?",
       "La monta\u00F1a del se\u00F1or \u00BFAd\u00F3nde?",
       "La monta\u00F1a del se\u00F1or \u00BFAd\u00F3nde?"},
      {"spanish_decomposed", "La montan\u0303a del sen\u0303or \u00BFAdo\u0301nde?",
       "La montan\u0303a del sen\u0303or \u00BFAdo\u0301nde?",
       "La montan\u0303a del sen\u0303or \u00BFAdo\u0301nde?"},
      {"vietnamese_decomposed", "Nhie\u0323\u0302m vu\u0323 \u0111a\u0300u ti\u00EAn",
       "Nhie\u0323\u0302m vu\u0323 \u0111a\u0300u ti\u00EAn",
       "Nhie\u0323\u0302m vu\u0323 \u0111a\u0300u ti\u00EAn"},
      {"accent_beside_a_name", "Bo\u0301b und B\u00F3b warten",
       "Bo\u0301b und B\u00F3b warten",
       "Bo\u0301b und B\u00F3b warten"},
      {"objective_decomposed", "Tuez 10 sangliers pre\u0300s de la fore\u0302t",
       "Tuez 10 sangliers pre\u0300s de la fore\u0302t",
       "Tuez 10 sangliers pre\u0300s de la fore\u0302t"},
      {"hebrew_with_direction_mark", "\u05E9\u05DC\u05D5\u05DD \u200F(2)",
       "\u05E9\u05DC\u05D5\u05DD \u200F(2)",
       "\u05E9\u05DC\u05D5\u05DD \u200F(2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fields f = in_every_field(c.in);
    EXPECT_EQ(f.title, c.as_name ? c.as_name : c.as_text);
    EXPECT_EQ(f.description, c.as_text);
    EXPECT_EQ(f.giver, c.as_name);
    EXPECT_EQ(f.objective, c.as_text);
    EXPECT_EQ(f.item, c.as_name);
  }
}

// Services are keyed by npc and map, and the first entry wins. So npc 5 keeps two entries and
// loses its second one on map 1, and the output is ordered by map, then by npc. Roles set to false
// are dropped, while true, 0, "yes" and {} are kept, and a capitalised "Vendor" is not kept as a
// role. Npc 7 is dropped because its x is past 100 before rounding, and the keyed entry with a
// string x is dropped too. Npc 8's own-name "Bob" is blanked rather than dropping the service.
TEST(Extract, Services) {
  const auto p = build({db(R"lua(
    world = { services = {
      { npc = 5, map = 2, x = 50, y = 12.5, roles = { vendor = true, repair = false, Vendor = true, mail = 0 } },
      { npc = 5, map = 1, x = 1, y = 2, name = "Smith", roles = { inn = "yes" } },
      { npc = 5, map = 1, x = 3, y = 4, name = "Second on the same map", roles = { bank = true } },
      { npc = 6, map = 1, x = 3, y = 4, name = "Bob", roles = { Vendor = true } },
      { npc = 7, map = 1, x = 100.04, y = 4, roles = { bank = true } },
      { npc = 8, map = 1, x = 1, y = 1, name = "Bob", roles = { flight = {} } },
      x = { npc = 9, map = 3, x = "1", y = 1, roles = { bank = true } },
    } })lua")});
  ASSERT_EQ(p.services.size(), 3u);
  EXPECT_EQ(p.services[0].npc, 5);
  EXPECT_EQ(p.services[0].map, 1);
  EXPECT_EQ(p.services[0].name, "Smith");
  EXPECT_EQ(p.services[0].roles, (std::vector<std::string>{"inn"}));
  EXPECT_EQ(p.services[1].npc, 8);
  EXPECT_EQ(p.services[1].name, std::nullopt);
  EXPECT_EQ(p.services[2].map, 2);
  EXPECT_EQ(p.services[2].roles, (std::vector<std::string>{"vendor", "mail"}));
}

// Sells merge across files: npc 5 gains item 9 from the second file. A false value drops an item,
// while 1 and "" keep it, and npc 6, holding only false, gives no entry. Npc 40 is capped at 300
// items, 51 through 350, and the second file's 400 is not among them. Loot keeps only positive
// counts. For names the first file wins ("Bread"), the own-name "Bob's hat" and non-string values
// are refused, and 99 comes from the second file.
TEST(Extract, SellsLootAndNames) {
  std::string many = "[40] = { ";
  for (int i = 350; i >= 1; --i) many += "[" + std::to_string(i) + "] = true, ";
  many += "}";
  const auto p = build({db(R"lua(
    world = {
      sells = { [5] = { [10] = true, [11] = false, [12] = 1, [13] = "" }, [6] = { [1] = false }, )lua" + many + R"lua( },
      loot = { [5] = { [10] = 0, [11] = 2, [12] = -1 } },
      names = { [10] = "Bread", [11] = "Bob's hat", [12] = 5, ["x"] = "No id" },
    })lua"),
                        db(R"lua(
    world = {
      sells = { [5] = { [9] = true }, [40] = { [400] = true } },
      names = { [10] = "Other bread", [99] = "Lonely" },
    })lua")});
  ASSERT_EQ(p.sells.size(), 2u);
  EXPECT_EQ(p.sells[0].npc, 5);
  EXPECT_EQ(p.sells[0].items, (std::vector<std::int64_t>{9, 10, 12, 13}));
  EXPECT_EQ(p.sells[1].npc, 40);
  ASSERT_EQ(p.sells[1].items.size(), 300u);
  EXPECT_EQ(p.sells[1].items.front(), 51);
  EXPECT_EQ(p.sells[1].items.back(), 350);
  ASSERT_EQ(p.loot.size(), 1u);
  EXPECT_EQ(p.loot[0].items, (std::vector<std::int64_t>{11}));
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].name, "Bread");
  EXPECT_EQ(p.items[1].name, "Lonely");
}

// Text that isn't Lua, the table under another variable, a table that isn't a table and sections
// of the wrong type all yield nothing. The version keeps its letters, digits and dots, so the
// blank and "+" go. It is then cut to 32 characters.
TEST(Extract, FilesThatGiveNothing) {
  const auto p = build({"not lua at all", "Other = { quests = { [1] = { title = 't' } } }", "DuvuredErovoLearnDB = 5",
                        db("quests = 5, world = { services = 5 }")},
                       "1.2.0 beta+build");
  EXPECT_TRUE(is_empty(p));
  EXPECT_EQ(p.addon_version, "1.2.0betabuild");
  EXPECT_EQ(build({}, std::string(40, 'a')).addon_version, std::string(32, 'a'));
}

// at_two is the JSON size with exactly two items. Items shrink first: 5 halves to 2, which fits
// at_two exactly, and at one byte less 2 halves to 1. Loot is cut only when no size of items can
// fit, as the tightest limit shows.
TEST(Extract, SizeCapHalvesListsInOrder) {
  LearnPayload p;
  p.install_id = "0123456789abcdef0123456789abcdef";
  for (int i = 1; i <= 5; ++i) p.items.push_back({.id = i, .name = "Item"});
  p.loot.push_back({.npc = 1, .items = {1}});
  LearnPayload two = p;
  two.items.resize(2);
  const std::size_t at_two = write_learn_json(two).size();

  LearnPayload exact = p;
  fit_payload(exact, at_two);
  EXPECT_EQ(exact.items.size(), 2u);
  EXPECT_EQ(exact.loot.size(), 1u);

  LearnPayload tighter = p;
  fit_payload(tighter, at_two - 1);
  EXPECT_EQ(tighter.items.size(), 1u);

  LearnPayload no_items = p;
  no_items.items.clear();
  LearnPayload tightest = p;
  fit_payload(tightest, write_learn_json(no_items).size() - 1);
  EXPECT_TRUE(tightest.items.empty());
  EXPECT_TRUE(tightest.loot.empty());
}

// 800 quests with 1,400-byte descriptions overflow the cap. To fit, items and loot are emptied and
// the quests are halved once, to 400.
TEST(Extract, LargeDatabaseIsCutBelowTheCap) {
  std::string quests = "quests = {\n";
  const std::string description(1400, 'd');
  for (int i = 1; i <= 800; ++i) {
    quests += "[" + std::to_string(i) + "] = { title = \"Quest\", description = \"" + description + "\" },\n";
  }
  quests += "}, world = { names = { [1] = 'One', [2] = 'Two' }, loot = { [3] = { [4] = 1 } } }";
  const auto p = build({db(quests)});
  const std::string text = write_learn_json(p);
  EXPECT_LE(text.size(), max_payload_bytes);
  EXPECT_TRUE(p.items.empty());
  EXPECT_TRUE(p.loot.empty());
  EXPECT_EQ(p.quests.size(), 400u);
}

}  // namespace
}  // namespace learn
