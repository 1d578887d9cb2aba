#pragma once

// The guide's learning database as the game writes it (tabs, ["key"] = value, -- [n] comments):
// quests with a title, level, description, two objectives, two map spots and a seen flag. 50,000
// quests make about 19 MB of Lua text.

#include <filesystem>

namespace generated_learning_db {

void write(const std::filesystem::path& file, int quests);

}  // namespace generated_learning_db
