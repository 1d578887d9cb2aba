// Times the privacy scrub on 200,000-character texts: ordinary quest prose and, for each pattern
// and word test, a text built to make a backtracking engine or a naive search slow. Prints
// microseconds per kilobyte for each; linear time shows as adversarial figures close to the
// ordinary ones. Then times short quest texts as the learning data holds them, in microseconds
// per text: the scrub runs on each of them, and the tests on the result see them whole.
//
//   bench_scrub [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "learn/scrub.h"

namespace {

constexpr std::size_t length = 200'000;

// Repeats unit whole as often as fits within length and never cuts a unit, so texts can fall a
// little short. For example, "a#1" is 3 bytes and gives 66,666 copies, 199,998 bytes.
std::string fill(std::string_view unit) {
  std::string out;
  while (out.size() + unit.size() <= length) out += unit;
  return out;
}

struct Input {
  const char* name;
  std::string text;
};

// Each round times scrub_text, clean_text and clean_name on the whole text and scales the time to
// microseconds per 1024 bytes. It returns the median of the sorted rounds, the upper middle one
// when rounds is even, so it needs at least one round.
double micros_per_kb(const learn::OwnNames& own, const std::string& text, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto a = learn::scrub_text(text);
    auto b = learn::clean_text(own, text);
    auto c = learn::clean_name(own, text);
    const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // Only the scrub_text result is inspected. A present but empty result aborts, which gives the
    // calls a visible use, while b and c are merely cast to void.
    if (a.has_value() && a->empty()) std::abort();  // keeps the calls
    (void)b;
    (void)c;
    // Dividing by kilobytes keeps the figures comparable across fills of slightly different
    // lengths. For example, 199,998 bytes is about 195.3 KB, so a round of 390 us reports about
    // 2.0 us per KB.
    times.push_back(took / (static_cast<double>(text.size()) / 1024.0));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Runs clean_text and clean_name 20,000 times per round on the same short text, with no scrub_text
// call. It divides the round by 20,000, so each figure covers both calls for one text. The median
// is taken as in micros_per_kb.
double micros_per_text(const learn::OwnNames& own, const std::string& text, int rounds) {
  constexpr int texts = 20'000;
  std::vector<double> times;
  // Sums the present results over all rounds and prints only when none were kept, so the loop's
  // work has an observable use.
  std::size_t kept = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < texts; ++i) {
      kept += learn::clean_text(own, text).has_value();
      kept += learn::clean_name(own, text).has_value();
    }
    const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    times.push_back(took / texts);
  }
  if (kept == 0) std::printf("(nothing kept)\n");  // keeps the calls
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  // The own names are thirty names from hero0x to hero29x, the two-letter "aa" and the account
  // "argent dawn". The own-names and reader inputs below test against them through prefixes, near
  // words, repeats and disguised spacing.
  learn::OwnNames own;
  for (int i = 0; i < 30; ++i) own.character_names.insert("hero" + std::to_string(i) + "x");
  own.character_names.insert("aa");
  own.account_names.insert("argent dawn");

  // Each text repeats one short unit up to length. The name says which pattern or test the unit is
  // built against, and the first is the ordinary baseline the others are read against.
  const std::vector<Input> inputs = {
      {"ordinary prose", fill("Bring me ten boar hides from the hills, and mind the kobolds by the mine. ")},
      {"e-mail: local parts", fill("a.")},
      {"e-mail: hosts without a dot", fill("a@a")},
      {"e-mail: dots without letters", fill("a@a.1")},
      {"tag: digits after #", fill("a#1")},
      {"tag: many #", fill("#")},
      {"tag: long digit runs", fill("a#1234567")},
      {"texture: never closed", fill("|T")},
      {"atlas: never closed", fill("|Aa")},
      {"colour: short hex", fill("|c1234567")},
      {"hyperlink: never closed", fill("|H|h[")},
      {"hyperlink: nested brackets", fill("|Hx|h[[[")},
      {"own names: prefixes", fill("hero1")},
      {"own names: near words", fill("aaa ")},
      {"own names: many words", fill("aa ")},
      {"lower-casing grows", fill("\u0130")},
      {"tested again: colour ends", fill("a|r")},
      {"tested again: controls", fill("a\x01")},
      {"e-mail: any script, fullwidth @", fill("\u00E4.\u00E4\uFF20\u00E4")},
      {"folded: fullwidth letters", fill("\uFF48\uFF45\uFF52\uFF4F1 ")},
      {"folded: zero-width spaces", fill("a\u200Ba ")},
      {"reader: no-break spaces", fill("Argent\u00A0 Dawns ")},
      {"reader: line breaks", fill("Argent\nDawns ")},
      {"reader: soft hyphens", fill("jo\u00ADhn@exam\u00ADple ")},
      {"reader: struck-through letters", fill("A\u0336r\u0336gent D\u0336awns ")},
  };
  std::printf("%-32s %12s\n", "input (200,000 bytes)", "us per KB");
  for (const auto& in : inputs) {
    std::printf("%-32s %12.2f\n", in.name, micros_per_kb(own, in.text, rounds));
  }

  // These are timed one text per call, as the learning data holds them. The first ends with
  // Hero1x, an own name in other letter case.
  const std::vector<Input> quests = {
      {"prose", "Bring me ten boar hides from the hills, and mind the kobolds by the mine, Hero1x."},
      {"prose on two lines", "Bring me ten boar hides from the hills.\nAnd mind the kobolds by the mine."},
      {"prose, accented", "Bringt mir zehn Eberh\u00E4ute aus den H\u00FCgeln, und gebt auf die Kobolde acht."},
      {"prose, accents as marks",
       "Bringt mir zehn Eberha\u0308ute aus den Hu\u0308geln, und gebt auf die Kobolde acht."},
      {"prose, Arabic with vowel marks",
       "\u0623\u064E\u062D\u0652\u0636\u0650\u0631\u0652 \u0644\u0650\u064A \u0639\u064E\u0634\u0652\u0631\u064E "
       "\u062C\u064F\u0644\u064F\u0648\u062F\u0650 \u062E\u064E\u0646\u064E\u0627\u0632\u0650\u064A\u0631\u064E "
       "\u0645\u0650\u0646\u064E \u0627\u0644\u062A\u0651\u0650\u0644\u064E\u0627\u0644\u0650."},
      {"prose, Cyrillic", "\u041F\u0440\u0438\u043D\u0435\u0441\u0438 \u043C\u043D\u0435 \u0434\u0435"
                          "\u0441\u044F\u0442\u044C \u0448\u043A\u0443\u0440 \u043A\u0430\u0431\u0430"
                          "\u043D\u043E\u0432 \u0441 \u0445\u043E\u043B\u043C\u043E\u0432."},
      {"prose, no-break spaces", "Bring me ten boar hides\u00A0 from the hills, and mind the kobolds\u00A0!"},
  };
  // Three decimals here, against two above, since a short text takes far less time than a kilobyte
  // of the long ones.
  std::printf("\n%-32s %12s\n", "quest text", "us per text");
  for (const auto& in : quests) {
    std::printf("%-32s %12.3f\n", in.name, micros_per_text(own, in.text, rounds));
  }
  return 0;
}
