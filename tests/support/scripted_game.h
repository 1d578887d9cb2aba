#pragma once

// The game probe the tests script: the game is found running from the n-th check on. Header-only:
// it needs the paths library, which only the suites that use it link.

#include "paths/game.h"

namespace testing_support {

// Counts the check in `calls`; from check number `running_from_call` on (0: never) the game runs
// as "Wow.exe".
inline paths::GameStatus scripted_game_status(int& calls, int running_from_call) {
  ++calls;
  paths::GameStatus status;
  if (running_from_call != 0 && calls >= running_from_call) {
    status.running = true;
    status.names = {"Wow.exe"};
  }
  return status;
}

}  // namespace testing_support
