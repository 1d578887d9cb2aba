// Times the learn preview on a generated learning database of 160,000 quests (with world facts)
// in the game's layout, with 32 own character, account and realm names on this "PC". Prints the
// median time of the whole preview (read, parse, scrub, assemble, cap, write) and the size of
// the database and of the preview; the goal is at most 3 s.
//
//   bench_learn [rounds] [quests]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "learn/preview.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The {0} to {4} arguments are id, level 1 to 80, id modulo 40, map 1 to 900 and an item id, and
// doubled braces are literal braces. For example, id 7 writes Hero7x into the description, an own
// character name from main, while id 30 writes Hero30x, which is not one of them.
std::string quest_entry(int id) {
  return fmt::format(
      "\t\t[{0}] = {{\n"
      "\t\t\t[\"title\"] = \"The Missing Shipment {0}\",\n"
      "\t\t\t[\"level\"] = {1},\n"
      "\t\t\t[\"description\"] = \"Hero{2}x, the last caravan from the harbour never reached the keep. Search the "
      "road to the east, find what became of the drivers, and bring back any crates you can carry. The "
      "quartermaster will pay well for the trouble, and the guard captain wants to know who is behind it.\",\n"
      "\t\t\t[\"objectivesText\"] = \"Recover 6 crates of supplies and report to the quartermaster.\",\n"
      "\t\t\t[\"objectives\"] = {{\n"
      "\t\t\t\t{{ [\"text\"] = \"Crates recovered: 2/6\", [\"kind\"] = \"item\", [\"required\"] = 6 }}, -- [1]\n"
      "\t\t\t\t{{ [\"text\"] = \"|cFFFFFFFFBandit leader|r slain (complete)\", [\"kind\"] = \"monster\" }}, -- [2]\n"
      "\t\t\t}},\n"
      "\t\t\t[\"giver\"] = \"Quartermaster Hale\",\n"
      "\t\t\t[\"turnin\"] = \"Captain Roderick\",\n"
      "\t\t\t[\"accept\"] = {{ [\"map\"] = {3}, [\"x\"] = 45.25, [\"y\"] = 60.1 }},\n"
      "\t\t\t[\"handin\"] = {{ [\"map\"] = {3}, [\"x\"] = 47.9, [\"y\"] = 58.33 }},\n"
      "\t\t\t[\"completion\"] = \"You found them. The drivers will be missed, but these crates will keep the keep "
      "fed through the winter. Take this, with our thanks.\",\n"
      "\t\t\t[\"progress\"] = \"Have you found the crates?\",\n"
      "\t\t\t[\"rewards\"] = \"i{4}:1, c0:250\",\n"
      "\t\t\t[\"rewardNames\"] = {{ \"Caravan Guard's Boots\", \"Worn Leather Gloves\" }},\n"
      "\t\t}},\n",
      id, 1 + id % 80, id % 40, 1 + id % 900, 10000 + id);
}

// Builds the whole file in memory: the quests table, then a world table with 5000 services, 2000
// vendors of 20 items each, 5000 loot tables of 10 items each, and 20000 item names.
std::string database(int quests) {
  std::string out = "\nDuvuredErovoLearnDB = {\n\t[\"quests\"] = {\n";
  for (int id = 1; id <= quests; ++id) out += quest_entry(id);
  out += "\t},\n\t[\"world\"] = {\n\t\t[\"services\"] = {\n";
  for (int i = 1; i <= 5000; ++i) {
    out += fmt::format(
        "\t\t\t{{ [\"npc\"] = {}, [\"map\"] = {}, [\"x\"] = 12.5, [\"y\"] = 80, [\"name\"] = \"Innkeeper {}\", "
        "[\"roles\"] = {{ [\"vendor\"] = true, [\"inn\"] = true }} }},\n",
        i, 1 + i % 300, i);
  }
  out += "\t\t},\n\t\t[\"sells\"] = {\n";
  for (int npc = 1; npc <= 2000; ++npc) {
    out += fmt::format("\t\t\t[{}] = {{", npc);
    for (int item = 0; item < 20; ++item) out += fmt::format(" [{}] = true,", 1000 + npc * 7 + item);
    out += " },\n";
  }
  out += "\t\t},\n\t\t[\"loot\"] = {\n";
  for (int npc = 1; npc <= 5000; ++npc) {
    out += fmt::format("\t\t\t[{}] = {{", npc);
    for (int item = 0; item < 10; ++item) out += fmt::format(" [{}] = {},", 2000 + npc * 3 + item, 1 + item);
    out += " },\n";
  }
  out += "\t\t},\n\t\t[\"names\"] = {\n";
  for (int id = 1; id <= 20000; ++id) out += fmt::format("\t\t\t[{}] = \"Item number {}\",\n", id, id);
  out += "\t\t},\n\t},\n}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int quests = argc > 2 ? std::atoi(argv[2]) : 160'000;
  testing_support::TempDir tmp;
  const fs::path game = tmp / "World of Warcraft/_retail_";
  const fs::path addons = game / "Interface/AddOns";
  fs::create_directories(addons);
  // 32 own names: 2 accounts with 2 realms each, 26 characters.
  int characters = 0;
  // Each realm takes up to 7 characters until 26 are made, 7+7+7+5, so the names come to 2
  // accounts, 4 realms (Realm00 to Realm11) and 26 characters, Hero0x to Hero25x.
  for (int a = 0; a < 2; ++a) {
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 7 && characters < 26; ++c, ++characters) {
        fs::create_directories(game / fmt::format("WTF/Account/ACCOUNT{}/Realm{}{}/Hero{}x", a, a, r, characters));
      }
    }
  }
  const std::string text = database(quests);
  // The database lies in ACCOUNT0's SavedVariables, beside the folders made above.
  testing_support::write_file(game / "WTF/Account/ACCOUNT0/SavedVariables/DuvuredErovo.lua", text);

  settings::Settings s;
  // The preview is given only these settings, and the folders above sit around addons_path.
  s.addons_path = addons.string();
  s.install_id = "0123456789abcdef0123456789abcdef";
  std::vector<double> times;
  std::size_t preview_size = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const auto preview = learn::learn_preview_text(s);
    // The time is recorded before the failure check, but a failure ends the program with status 1.
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!preview) {
      std::fprintf(stderr, "preview failed: %s\n", preview.error().text.c_str());
      return 1;
    }
    preview_size = preview->size();
  }
  // After sorting, the middle element is the median (the upper middle one for an even count) and
  // the first element is the fastest.
  std::sort(times.begin(), times.end());
  std::printf("learning database: %d quests, %.1f MB; 32 own names\n", quests, static_cast<double>(text.size()) / 1e6);
  std::printf("preview: %zu bytes; median %.2f s (fastest %.2f s) over %d rounds\n", preview_size,
              times[times.size() / 2], times.front(), rounds);
  return 0;
}
