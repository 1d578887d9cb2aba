#pragma once

// A game folder with its AddOns folder, a data folder and a scripted game probe, for the suites
// that install into an AddOns folder. Header-only: it needs the paths library, which only those
// suites link.

#include <cstdint>
#include <filesystem>

#include "paths/paths.h"
#include "support/scripted_game.h"
#include "support/temp_dir.h"

namespace testing_support {

struct GameTree {
  TempDir tmp;
  fs::path addons = tmp / "World of Warcraft/_retail_/Interface/AddOns";
  fs::path data = tmp / "data";
  int probe_calls = 0;
  int running_from_call = 0;  // 0: the game never runs
  std::uint64_t keep = 5;

  GameTree() {
    fs::create_directories(addons);
    fs::create_directories(data);
  }

  paths::InstallContext ctx() {
    return paths::InstallContext{addons, data,
                                 [this] { return scripted_game_status(probe_calls, running_from_call); },
                                 keep};
  }
};

}  // namespace testing_support
