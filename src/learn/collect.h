#pragma once

// Gathering the learning data of this PC from the game's WTF folder: the own names that no
// shared text may hold, and the guide's account-wide learning files.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "learn/payload.h"
#include "learn/scrub.h"
#include "util/error.h"
#include "util/time.h"

namespace learn {

namespace fs = std::filesystem;

struct Subfolder {
  std::string name;  // lossy UTF-8
  fs::path path;
};

// The sub-folders of a folder in listing order, links to folders followed. Entries that cannot be
// read are passed over; a folder that cannot be listed gives the empty list.
std::vector<Subfolder> list_subfolders(const fs::path& folder);

// The account and realm folder names, and the character folder names, below WTF/Account. A
// SavedVariables folder (in any ASCII letter case) is neither a realm nor a character.
OwnNames collect_own_names(const fs::path& account_dir);

// Each account's SavedVariables/DuvuredErovo.lua that is a file, in path order.
std::vector<fs::path> learn_files(const fs::path& account_dir);

// The payload of this PC's learning data for the AddOns folder, or "cannot find WTF" when the
// AddOns path has too few ancestors. A missing WTF or Account folder, and files that cannot be
// read, only make the payload smaller.
std::expected<LearnPayload, Error> collect_learn(const fs::path& addons, const std::string& install_id,
                                                 timefmt::TimePoint now = std::chrono::system_clock::now());

}  // namespace learn
