#include "learn/scrub.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "learn/fold.h"

namespace learn {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Scrub, DropsOrCleansTexts) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"plain", "Kill ten boars", "Kill ten boars"},
      {"player_link", "Ask |Hplayer:Bob|h[Bob]|h", std::nullopt},
      {"bnet_player", "|HBNplayer:x|h[x]|h", std::nullopt},
      {"channel", "Join |Hchannel:General|h[General]|h", std::nullopt},
      {"club_ticket", "|HclubTicket:abc|h[Club]|h", std::nullopt},
      {"community", "|Hcommunity:1|h[c]|h", std::nullopt},
      {"contact_marker", "ping |K12|k", std::nullopt},
      {"battletag_word", "my BattleTag is secret", std::nullopt},
      {"service_domain", "see Battle.NET", std::nullopt},
      {"http", "HTTP://example.org", std::nullopt},
      {"https", "go to https://x", std::nullopt},
      {"www", "Www.example.org", std::nullopt},
      {"email", "write to a.b+c@mail.example.com now", std::nullopt},
      {"at_without_domain", "meet @ the inn, x@host.c", "meet @ the inn, x@host.c"},
      {"tag", "add Bob#1234 please", std::nullopt},
      {"tag_six_digits", "Bob#123456", std::nullopt},
      {"tag_unicode", "Ünïcödé#١٢٣", std::nullopt},
      {"tag_underscore_word", "bob_#123", std::nullopt},
      {"tag_two_digits", "Bob#12", "Bob#12"},
      {"tag_seven_digits", "Bob#1234567", "Bob#1234567"},
      {"tag_letter_after", "Bob#123x", "Bob#123x"},
      {"tag_no_word_before", "quest #1234", "quest #1234"},
      {"tag_punctuation_after", "Bob#123!", std::nullopt},
      {"colour", "|cFFFF0000Red|r Sword", "Red Sword"},
      {"texture", "a|TInterface\\Icons\\x:16|tb", "ab"},
      {"atlas", "x|Aquest-icon|ay", "xy"},
      {"hyperlink", "Take |cff0070dd|Hitem:123::|h[Sword]|h|r now", "Take [Sword] now"},
      {"lone_bar", "a | b", std::nullopt},
      {"unknown_code", "|Xabc", std::nullopt},
      {"tab_joins", "a\tb", "ab"},
      {"spaces_collapse", "a    b", "a b"},
      {"trim", " \u00A0 x \u3000", "x"},
      {"controls_and_c1", "a\x01\rb\u0085c\x7f", "abc"},
      {"line_feed_kept", "one\ntwo", "one\ntwo"},
      {"only_blanks", " \t\r\x02 ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_text(c.in), c.out);
  }
}

// What the removal of codes and control characters joins is tested as well, so neither can hide
// a marker between its letters.
TEST(Scrub, DropTestsSeeThroughCodesAndControls) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"control_in_email", "john\x01@example.com", std::nullopt},
      {"c1_control_in_email", "john\u0085@example.com", std::nullopt},
      {"colour_end_in_http", "ht|rtp://evil.com", std::nullopt},
      {"colour_start_in_www", "ww|cFF00FF00w.evil.com", std::nullopt},
      {"texture_in_service_domain", "battle|TInterface\\x:16|t.net", std::nullopt},
      {"atlas_in_battletag", "Battle|Ax|aTag", std::nullopt},
      {"colour_end_in_tag", "Name#|r1234", std::nullopt},
      {"tab_in_tag", "Name#\t1234", std::nullopt},
      {"colour_end_in_player_link", "|Hpl|rayer:Other-Realm|h[Other]|h", std::nullopt},
      {"control_in_channel_link", "|Hchan\x02nel:General|h[General]|h", std::nullopt},
      {"colour_end_in_community_link", "|Hcomm|runity:1|h[c]|h", std::nullopt},
      // Links become their bracketed text only afterwards, and the brackets part what they join.
      {"link_text_not_joined", "john|Hitem:1|h[@]|hexample.com", "john[@]example.com"},
      {"codes_around_words", "|cFFFF0000www|r is|r not an address", "www is not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_text(c.in), c.out);
  }
}

// An embedding, override or isolate control makes a reader see the text in another order than it
// is stored in ("moc.elpmaxe@nhoj" shown as an address), so no search of the stored text can be
// trusted: such a text is dropped as one with a marker is. Marks that only set the direction of
// neutral characters keep today's answer.
TEST(Scrub, DropsTextsThatReorderWhatAReaderSees) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"reversed_email", "Mail \u202Emoc.elpmaxe@nhoj\u202C", std::nullopt},
      {"reversed_web_address", "See \u202Emoc.elpmaxe.www\u202C", std::nullopt},
      {"override_never_closed", "\u202Edrow", std::nullopt},
      {"left_to_right_embedding", "a\u202Ab", std::nullopt},
      {"right_to_left_embedding", "a\u202Bb", std::nullopt},
      {"pop_directional_formatting", "a\u202Cb", std::nullopt},
      {"left_to_right_override", "a\u202Db", std::nullopt},
      {"left_to_right_isolate", "a\u2066b", std::nullopt},
      {"right_to_left_isolate", "\u2067moc.elpmaxe@nhoj\u2069", std::nullopt},
      {"first_strong_isolate", "a\u2068b", std::nullopt},
      {"pop_directional_isolate", "a\u2069b", std::nullopt},
      {"inside_a_link", "|Hitem:1|h[\u202Edrows]|h", std::nullopt},
      {"right_to_left_mark", "\u05E9\u05DC\u05D5\u05DD \u200F(2)", "\u05E9\u05DC\u05D5\u05DD \u200F(2)"},
      {"left_to_right_mark", "a\u200Eb", "a\u200Eb"},
      {"arabic_letter_mark", "a\u061Cb", "a\u061Cb"},
      {"neighbours", "a\u2029\u202F\u2065\u206Ab", "a\u2029\u202F\u2065\u206Ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scrub_text(c.in), c.out);
  }
}

// A long text is lower-cased piece by piece for the marker test: a marker is found across the end
// of a piece too, whatever the width of the characters before it, and the text without it passes
// as it is.
TEST(Scrub, MarkersAcrossThePiecesOfALongText) {
  for (const std::string unit : {"a", "\u00E9", "\u20AC", "\U0001F600"}) {
    for (const std::string marker : {"HTTP://", "Www.", "BattleTag", "Battle.NET"}) {
      SCOPED_TRACE(unit + " then " + marker);
      for (std::size_t before = lowered_piece_bytes - 12; before <= lowered_piece_bytes + 1; ++before) {
        SCOPED_TRACE(before);
        const std::string head = std::string(before % unit.size(), 'a') + repeat(unit, int(before / unit.size()));
        const std::string tail = " and more " + repeat(unit, 100);
        EXPECT_EQ(scrub_text(head + marker + tail), std::nullopt);
        EXPECT_EQ(clean_text(OwnNames{}, head + marker + tail), std::nullopt);
        EXPECT_EQ(scrub_text(head + tail), head + tail);
      }
    }
  }
}

TEST(Scrub, EmailAddressesOfAnyScript) {
  struct Case {
    const char* name;
    std::string in;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"letters_with_accents", "write to jöhn@exämple.com", true},
      {"fullwidth_at", "john\uFF20example.com", true},
      {"other_digits", "\u0661\u0662\u0663@example.com", true},
      {"cyrillic", "\u0438\u0432\u0430\u043D@\u043F\u043E\u0447\u0442\u0430.\u0440\u0444", true},
      {"fullwidth_at_alone", "meet \uFF20 the inn", false},
      {"no_letters_after_dot", "x@host.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!scrub_text(c.in).has_value(), c.dropped);
  }
}

TEST(Scrub, FindsWholeWords) {
  using K = WordMatch::Kind;
  struct Case {
    const char* name;
    std::string text;
    std::string word;
    K kind;
    std::size_t start, end;
  };
  const std::vector<Case> cases = {
      {"word", "Hello Bob!", "bob", K::at, 6, 9},
      {"longer_word", "Bobby", "bob", K::not_found, 0, 0},
      {"digit_joins", "bob2", "bob", K::not_found, 0, 0},
      {"underscore_separates", "bob_smith", "bob", K::at, 0, 3},
      {"later_occurrence", "xbob bob", "bob", K::at, 5, 8},
      {"overlapping", "ababa", "aba", K::not_found, 0, 0},
      {"number_joins", "bob\u00B2", "bob", K::not_found, 0, 0},
      {"length_changes_contained", "\u1E9E bobby", "bob", K::without_range, 0, 0},
      {"length_changes_absent", "\u1E9E x", "bob", K::not_found, 0, 0},
      {"two_words", "the ARGENT DAWN camp", "argent dawn", K::at, 4, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = contains_word(c.text, c.word);
    EXPECT_EQ(m.kind, c.kind);
    if (c.kind == K::at) {
      EXPECT_EQ(m.start, c.start);
      EXPECT_EQ(m.end, c.end);
    }
  }
}

TEST(Scrub, OwnNamesAreTrimmedLowerCasedAndLongEnough) {
  const std::vector<std::string> folders = {" Bob ", "BOB", "x", " y\u00A0", "\u1E9Eig", "Argent Dawn", "É"};
  const auto set = own_name_set(folders);
  EXPECT_EQ(set, (std::set<std::string>{"argent dawn", "bob", "\u00DFig"}));
}

const OwnNames own = {.character_names = {"bob"}, .account_names = {"argent dawn"}};

TEST(Scrub, CleanNameRefusesOwnNamesAndLongOrBrokenLines) {
  struct Case {
    const char* name;
    std::string in;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"80_chars", repeat("é", 80), true},
      {"81_chars", repeat("é", 81), false},
      {"line_feed", "a\nb", false},
      {"character_any_case", "Ask bOB there", false},
      {"underscore_boundary", "bob_smith", false},
      {"longer_word", "Bobby", true},
      {"digit_joins", "bob2", true},
      {"realm", "Heroes of ARGENT dawn", false},
      {"scrubbed_away", "www.x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_name(own, c.in).has_value(), c.kept);
  }
}

TEST(Scrub, CleanTextReplacesCharacterNames) {
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  const std::vector<Case> cases = {
      {"twice", "Hello Bob, where is bob?", "Hello $N, where is $N?"},
      {"longer_word", "Bobby waits", "Bobby waits"},
      {"fifty", repeat("bob ", 50), repeat("$N ", 49) + "$N"},
      {"fifty_one", repeat("bob ", 51), std::nullopt},
      {"realm", "for the Argent Dawn!", std::nullopt},
      {"length_changes_with_name", "\u1E9E bobby", std::nullopt},
      {"length_changes_without_name", "\u1E9E and friends", "\u1E9E and friends"},
      // Lower-casing keeps the length but moves "bob" onto "ob " of the text itself.
      {"shifted_range", "\u0130 bob \u1E9E", std::nullopt},
      {"sigma_neighbour", "\u039F\u03A3'BOB", "\u039F\u03A3'$N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_text(own, c.in), c.out);
  }
}

// Zero-width characters, fullwidth letters and combining marks hide a name from the lower-cased
// text but not from a reader: the folded form of the text is searched too, and a name found only
// there drops the text, as it cannot be replaced in place.
TEST(Scrub, OwnNamesAreFoundInTheFoldedForm) {
  const OwnNames mine = {.character_names = {"bob", "ch\u00E4r", "ki\u0308t", "x\u200B"},
                         .account_names = {"argent dawn"}};
  struct Case {
    const char* name;
    std::string in;
    std::optional<std::string> name_out;
    std::optional<std::string> text_out;
  };
  const std::vector<Case> cases = {
      {"zero_width_space", "Bo\u200Bb waits", std::nullopt, std::nullopt},
      {"zero_width_joiner", "B\u200Dob waits", std::nullopt, std::nullopt},
      {"soft_hyphen", "Bo\u00ADb waits", std::nullopt, std::nullopt},
      {"fullwidth", "\uFF22\uFF4F\uFF42 waits", std::nullopt, std::nullopt},
      {"decomposed_text", "Cha\u0308r waits", std::nullopt, std::nullopt},
      {"decomposed_name", "K\u00EFt waits", std::nullopt, std::nullopt},
      {"realm_with_joiner", "Argent\u200D Dawn", std::nullopt, std::nullopt},
      {"plain_and_hidden", "Bob and Bo\u200Bb", std::nullopt, std::nullopt},
      // What the lower-cased text shows keeps its answer.
      {"plain", "Hello Bob", std::nullopt, "Hello $N"},
      {"precomposed", "Ch\u00C4r waits", std::nullopt, "$N waits"},
      {"folded_longer_word", "\uFF22\uFF4F\uFF42\uFF42\uFF59 waits", "\uFF22\uFF4F\uFF42\uFF42\uFF59 waits",
       "\uFF22\uFF4F\uFF42\uFF42\uFF59 waits"},
      // A name of one letter once folded is no name, as with names of one letter.
      {"name_folds_to_one_letter", "x marks the spot", "x marks the spot", "x marks the spot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_name(mine, c.in), c.name_out);
    EXPECT_EQ(clean_text(mine, c.in), c.text_out);
  }
}

TEST(Scrub, ReaderForm) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"ascii", "ABC  def\t\n", "abc def "},
      {"ascii_controls", "a\x01" "b\x7f" "c\x1f", "abc"},
      {"format_characters", "A\u00AD\u200Bb\u200D\u2060c", "abc"},
      {"format_character_folding_keeps", "x\u0600y", "xy"},
      {"format_characters_beyond_the_first_plane", "a\uFEFFb\U000E0041c", "abc"},
      {"white_space_of_any_kind", "x\u00A0 \t\n\u2028\u3000\u1680 y", "x y"},
      {"next_line_is_white_space", "a\u0085b", "a b"},
      {"fullwidth", "\uFF37\uFF37\uFF37\uFF0E", "www."},
      {"combining_mark", "Ka\u0308t", "k\u00E4t"},
      // Marks that do not join their letter into one are set aside: a reader sees the letters.
      {"combining_strokes", "A\u0336l\u0336i\u0336c\u0336e\u0336", "alice"},
      {"mark_without_a_composed_letter", "q\u0307u\u0331", "qu"},
      {"composed_letter_keeps_its_mark", "Ka\u0336\u0308t", "k\u00E4t"},
      {"marks_of_other_scripts", "\u0645\u064E\u0646 \u0915\u093F\u0902", "\u0645\u0646 \u0915\u093F"},
      {"mark_inside_white_space", "a \u0336 \u0336b", "a b"},
      {"mark_alone", "\u0336", ""},
      {"hangul_fillers", "a\u3164b\uFFA0c\u115Fd\u1160e", "abcde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader_form(c.in), c.out);
  }
  // With the Hangul fillers as blanks, each parts the words instead.
  EXPECT_EQ(reader_form(fillers_as_blanks("a\u3164b\uFFA0c\u115Fd\u1160e"), Marks::removed), "a b c d e");
  EXPECT_EQ(reader_form(fillers_as_blanks("X\u3164 \u3164y\u0336"), Marks::kept), "x y\u0336");
  EXPECT_EQ(reader_form(fillers_as_blanks("X\u3164 \u3164y\u0336"), Marks::removed), "x y");
}

// Own names are compared with the text as a reader sees both.
TEST(Scrub, OwnNamesAreFoundInTheReaderForm) {
  struct Case {
    const char* name;
    std::vector<std::string> realms;
    std::string in;
    std::optional<std::string> name_out;
    std::optional<std::string> text_out;
  };
  const std::vector<Case> cases = {
      {"realm_folder_with_two_spaces", {"Argent  Dawn"}, "for the Argent Dawn", std::nullopt, std::nullopt},
      {"realm_folder_with_no_break_space", {"Argent\u00A0\u00A0Dawn"}, "for the Argent \u2009Dawn", std::nullopt,
       std::nullopt},
      // A format character that folding keeps parts words there, as before.
      {"kept_format_character_before_fullwidth_name", {}, "x\u0600\uFF42\uFF4F\uFF42", std::nullopt, std::nullopt},
      {"kept_format_character_before_name", {}, "x\u0600bob", std::nullopt, "x\u0600$N"},
      // Combining strokes through every letter hide nothing from a reader.
      {"struck_through_character", {}, "A\u0336 B\u0336o\u0336b\u0336 waits", std::nullopt, std::nullopt},
      {"struck_through_realm", {"Argent Dawn"}, "for the A\u0336r\u0336gent D\u0336awn", std::nullopt, std::nullopt},
      {"kept_format_character_before_struck_name", {}, "x\u0600B\u0336o\u0336b\u0336", std::nullopt, std::nullopt},
      {"struck_through_address", {}, "w\u0336w\u0336w\u0336.example.com", std::nullopt, std::nullopt},
      {"struck_through_email", {}, "john@exam\u0336ple.com", std::nullopt, std::nullopt},
      // Where a mark parts words, a reader sees the name before it as well.
      {"fullwidth_name_then_mark", {}, "\uFF22\uFF4F\uFF42\u0308r waits", std::nullopt, std::nullopt},
      // A mark that joins its letter into another letter makes another word.
      {"accented_near_name", {}, "Bo\u0301b waits", "Bo\u0301b waits", "Bo\u0301b waits"},
      {"accented_near_name_composed", {}, "B\u00F3b waits", "B\u00F3b waits", "B\u00F3b waits"},
      {"struck_longer_word", {}, "B\u0336o\u0336b\u0336by waits", "B\u0336o\u0336b\u0336by waits",
       "B\u0336o\u0336b\u0336by waits"},
      // Korean texts keep their answer: a name is a word between blanks or punctuation, a longer
      // word is no name, and the fillers inside a syllable or standing as a blank where no name
      // is change nothing.
      {"korean_realm", {"하늘"}, "동쪽 야영지의 하늘 님에게 가세요.", std::nullopt, std::nullopt},
      {"korean_longer_word", {"하늘"}, "하늘이 맑은 날에 다시 오세요.", "하늘이 맑은 날에 다시 오세요.",
       "하늘이 맑은 날에 다시 오세요."},
      {"korean_character", {}, "Bob 님에게 가세요.", std::nullopt, "$N 님에게 가세요."},
      {"korean_filler_as_blank", {"하늘"}, "안녕하세요\u3164여러분", "안녕하세요\u3164여러분",
       "안녕하세요\u3164여러분"},
      {"korean_halfwidth_filler_as_blank", {"하늘"}, "멧돼지\uFFA0열\uFFA0마리", "멧돼지\uFFA0열\uFFA0마리",
       "멧돼지\uFFA0열\uFFA0마리"},
      // Old-style syllables: a consonant with an empty vowel, a vowel with an empty consonant.
      {"korean_fillers_in_syllables", {"하늘"}, "자음 \u1100\u1160과 모음 \u115F\u1161를 배웁니다",
       "자음 \u1100\u1160과 모음 \u115F\u1161를 배웁니다", "자음 \u1100\u1160과 모음 \u115F\u1161를 배웁니다"},
  };
  const auto check = [](const Case& c) {
    SCOPED_TRACE(c.name);
    const OwnNames mine = {.character_names = {"bob"}, .account_names = own_name_set(c.realms)};
    EXPECT_EQ(clean_name(mine, c.in), c.name_out);
    EXPECT_EQ(clean_text(mine, c.in), c.text_out);
  };
  for (const Case& c : cases) check(c);
  // The Hangul fillers are letters that show as blanks, and folding deletes them: a name beside
  // one is seen as a word by a reader, a name with one inside it as well.
  for (const auto& [code, filler] : std::vector<std::pair<const char*, std::string>>{
           {"U+3164", "\u3164"}, {"U+FFA0", "\uFFA0"}, {"U+115F", "\u115F"}, {"U+1160", "\u1160"}}) {
    SCOPED_TRACE(code);
    const std::vector<Case> hidden = {
        {"beside_character", {}, "thanks" + filler + "Bob" + filler + "for the help", std::nullopt, std::nullopt},
        {"beside_account", {"Tamsel"}, "thanks" + filler + "Tamsel" + filler + "for the help", std::nullopt,
         std::nullopt},
        {"beside_korean_realm", {"하늘"}, "하늘" + filler + "님에게", std::nullopt, std::nullopt},
        {"between_realm_words", {"Argent Dawn"}, "for the Argent" + filler + "Dawn", std::nullopt, std::nullopt},
        {"inside_character", {}, "thanks Bo" + filler + "b for the help", std::nullopt, std::nullopt},
        {"inside_account", {"Tamsel"}, "thanks Tam" + filler + "sel for the help", std::nullopt, std::nullopt},
        // A folder name holding a filler is seen with a blank there too.
        {"realm_folder_with_filler_between_words", {"Argent" + filler + "Dawn"}, "for the Argent Dawn", std::nullopt,
         std::nullopt},
        {"realm_folder_with_filler_inside", {"Tam" + filler + "sel"}, "thanks Tamsel for the help", std::nullopt,
         std::nullopt},
        {"beside_longer_word", {"Tamsel"}, "thanks" + filler + "Tamsels" + filler + "Bobby",
         "thanks" + filler + "Tamsels" + filler + "Bobby", "thanks" + filler + "Tamsels" + filler + "Bobby"},
    };
    for (const Case& c : hidden) check(c);
  }
}

TEST(Scrub, RecognisesAWholeOwnName) {
  const OwnNames mine = {.character_names = {"bob", "\uFF5A\uFF45\uFF44"}, .account_names = {"argent dawn"}};
  struct Case {
    const char* name;
    std::string in;
    bool own;
  };
  const std::vector<Case> cases = {
      {"any_case", "BoB", true},
      {"account", "Argent Dawn", true},
      {"folded_text", "B\u200Bob", true},
      {"folded_name", "Zed", true},
      {"longer", "Bobby", false},
      {"part", "Argent", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_own_name(mine, c.in), c.own);
  }
}

TEST(Scrub, CleanTextCutsBeforeLookingForNames) {
  const std::string long_text = repeat("a", 1500) + " bob " + repeat("b", 494);
  const auto cleaned = clean_text(own, long_text);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(*cleaned, repeat("a", 1500));
  EXPECT_EQ(count_chars(*clean_text(own, repeat("é", 2000))), 1500u);
}

}  // namespace
}  // namespace learn
