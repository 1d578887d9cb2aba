/*
 * Fills a WTF folder the way the game lays one out: Config.wtf, then 30 accounts, each with 3
 * realms of 3 characters. Each account and character gets a SavedVariables file of generated Lua
 * plus layout files copied from the fixtures. An mt19937 seeded with 42 makes the generated text
 * repeat across runs. make_tree returns the bytes written, Config.wtf included.
 */
#include "generated_wtf.h"

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace generated_wtf {

namespace {

namespace fs = std::filesystem;
using testing_support::fixture;
using testing_support::read_file;
using testing_support::write_file;

// Lua text like a SavedVariables file: nested tables of quest ids, names and numbers.
std::string saved_variables(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"quest", "completed", "step", "zone", "Elwynn", "Westfall", "Durotar", "guide",
                                "npc", "item", "count", "waypoint", "x", "y", "map", "Stormwind", "Orgrimmar"};
  std::uniform_int_distribution<int> word(0, std::size(words) - 1);
  std::uniform_int_distribution<int> number(0, 99999);
  std::string out = "\nDuvuredEroveDB = {\n";
  // Appends whole entries until the target is reached, so the text overshoots bytes by up to one
  // entry before the closing brace.
  while (out.size() < bytes) {
    out += fmt::format("\t[\"{}{}\"] = {{\n\t\t[\"{}\"] = {},\n\t\t[\"{}\"] = \"{} {}\",\n\t\t[\"{}\"] = {}.{},\n\t}},\n",
                       words[word(rng)], number(rng), words[word(rng)], number(rng), words[word(rng)],
                       words[word(rng)], words[word(rng)], words[word(rng)], number(rng), number(rng));
  }
  return out + "}\n";
}

}  // namespace

std::uint64_t make_tree(const fs::path& wtf) {
  std::mt19937 rng(42);
  std::uint64_t total = 0;
  // Every file goes through put, so total counts exactly the bytes written.
  const auto put = [&](const fs::path& file, const std::string& bytes) {
    write_file(file, bytes);
    total += bytes.size();
  };
  // Holds the fixtures in the order listed: 0 bindings, 1 config, 2 macros, 3 layout-local, 4
  // chat, 5 edit-mode.
  std::vector<std::string> layout;
  for (const char* name : {"bindings-cache.wtf", "config-cache.wtf", "macros-cache.txt", "layout-local.txt",
                           "chat-cache.txt", "edit-mode-cache-account.txt"}) {
    layout.push_back(read_file(fixture(std::string("wtf/") + name)));
  }
  put(wtf / "Config.wtf", read_file(fixture("wtf/Config.wtf")));
  // The generated text alone comes to about 30 × (500,000 + 9 × 120,000) = 47.4 million bytes,
  // plus overshoot and the fixture copies.
  for (int a = 0; a < 30; ++a) {
    const fs::path account = wtf / "Account" / fmt::format("ACCOUNT{}", a);
    put(account / "SavedVariables" / "DuvuredErovo.lua", saved_variables(rng, 500'000));
    put(account / "bindings-cache.wtf", layout[0]);
    put(account / "config-cache.wtf", layout[1]);
    put(account / "macros-cache.txt", layout[2]);
    put(account / "edit-mode-cache-account.txt", layout[5]);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const fs::path character = account / fmt::format("Realm {}", r) / fmt::format("Character{}", c);
        put(character / "SavedVariables" / "DuvuredErovo.lua", saved_variables(rng, 120'000));
        put(character / "bindings-cache.wtf", layout[0]);
        put(character / "config-cache.wtf", layout[1]);
        put(character / "macros-cache.txt", layout[2]);
        put(character / "layout-local.txt", layout[3]);
        put(character / "chat-cache.txt", layout[4]);
        put(character / "edit-mode-cache-character.txt", layout[5]);
      }
    }
  }
  return total;
}

}  // namespace generated_wtf
