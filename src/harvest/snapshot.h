#pragma once

// What the comparison of two harvests looks at, read from one harvest's `raw` folder: the guide's
// learned quests and world list sizes, each character's progress, the guide's error log and
// BugGrabber's errors.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "harvest/quest_facts.h"
#include "util/json_write.h"

namespace harvest {

struct HarvestSnapshot {
  QuestTable quests;
  std::map<std::string, std::uint64_t> world;
  std::vector<Json> error_log;
  std::map<std::string, Json> characters;
  std::vector<Json> bugs;
};

// Reads the regular files of the folder, never through a link, each up to
// sv::max_saved_variables_bytes. Never fails: an unlistable folder gives the empty snapshot, and a
// file that cannot be read or parsed adds nothing.
HarvestSnapshot load_harvest_snapshot(const std::filesystem::path& raw_folder);

// The same for the harvest before `newer`, keeping the titles only of the quests that `newer`
// lacks: a comparison with `newer` lists no other quest under its old title, and a large
// database is then read with half the titles in memory.
HarvestSnapshot load_older_snapshot(const std::filesystem::path& raw_folder, const HarvestSnapshot& newer);

}  // namespace harvest
