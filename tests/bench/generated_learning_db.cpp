/*
 * Streams a Lua file that assigns one global table holding the requested number of quest entries
 * and an empty world.names table. Each quest is written as it is produced rather than after
 * building the whole text.
 */
#include "generated_learning_db.h"

#include <fstream>

namespace generated_learning_db {

void write(const std::filesystem::path& file, int quests) {
  std::ofstream out(file, std::ios::binary);
  out << "\nDuvuredErovoLearnDB = {\n\t[\"quests\"] = {\n";
  // A zero or negative count leaves an empty quests table.
  for (int q = 1; q <= quests; ++q) {
    // Ids step by 3 from 10003, so quest 2 gets 10006 and the keys are sparse rather than 1..n.
    const int id = 10000 + q * 3;
    out << "\t\t[" << id << "] = {\n";
    out << "\t\t\t[\"id\"] = " << id << ",\n";
    out << "\t\t\t[\"title\"] = \"The Quest of the " << q % 977 << "th Lantern\",\n";
    out << "\t\t\t[\"level\"] = " << q % 70 + 1 << ",\n";
    out << "\t\t\t[\"description\"] = \"Find the lights at the old mill.\\nAsk the miller. " << q << "\",\n";
    out << "\t\t\t[\"objectives\"] = {\n";
    for (int o = 1; o <= 2; ++o) out << "\t\t\t\t\"Lantern " << o << ": 0/" << o * 4 << "\", -- [" << o << "]\n";
    out << "\t\t\t},\n\t\t\t[\"spots\"] = {\n";
    for (int s = 1; s <= 2; ++s)
      out << "\t\t\t\t{ " << (q * 7 + s) % 100 << "." << s * 25 << ", " << (q * 3 + s) % 100 << ".5, " << 1400 + q % 30
          << " }, -- [" << s << "]\n";
    out << "\t\t\t},\n\t\t\t[\"seen\"] = true,\n\t\t},\n";
  }
  out << "\t},\n\t[\"world\"] = {\n\t\t[\"names\"] = {\n\t\t},\n\t},\n}\n";
}

}  // namespace generated_learning_db
