// Times the privacy scrub on 200,000-character texts: ordinary quest prose and, for each pattern
// and word test, a text built to make a backtracking engine or a naive search slow. Prints
// microseconds per kilobyte for each; linear time shows as adversarial figures close to the
// ordinary ones.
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

std::string fill(std::string_view unit) {
  std::string out;
  while (out.size() + unit.size() <= length) out += unit;
  return out;
}

struct Input {
  const char* name;
  std::string text;
};

double micros_per_kb(const learn::OwnNames& own, const std::string& text, int rounds) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto a = learn::scrub_text(text);
    auto b = learn::clean_text(own, text);
    auto c = learn::clean_name(own, text);
    const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (a.has_value() && a->empty()) std::abort();  // keeps the calls
    (void)b;
    (void)c;
    times.push_back(took / (static_cast<double>(text.size()) / 1024.0));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  learn::OwnNames own;
  for (int i = 0; i < 30; ++i) own.character_names.insert("hero" + std::to_string(i) + "x");
  own.character_names.insert("aa");
  own.account_names.insert("argent dawn");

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
  };
  std::printf("%-32s %12s\n", "input (200,000 bytes)", "us per KB");
  for (const auto& in : inputs) {
    std::printf("%-32s %12.2f\n", in.name, micros_per_kb(own, in.text, rounds));
  }
  return 0;
}
