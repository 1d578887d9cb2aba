#pragma once

// The game-running check and the one process-wide operation lock.

#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "util/error.h"
#include "util/json_write.h"

namespace paths {

struct GameStatus {
  bool running = false;
  std::vector<std::string> names;  // sorted by bytes, no duplicates, case as the system reports it
};

// One running process as the check sees it: its name and, when known, its executable path
// (Windows form under Wine).
struct ProcessInfo {
  std::string name;
  std::optional<std::string> exe;
};

// The pure matcher: which of these processes are the game (by the six names, or any .exe below
// the install folder when one is given).
GameStatus match_game(const std::vector<ProcessInfo>& processes, const std::optional<std::string>& install_folder);

// The install folder as the check compares with it: resolved through links as the executables
// are, lower-cased, with forward slashes and one slash at the end. Nothing without a folder.
struct GameRoot {
  std::optional<std::string> folded;
};

// Resolves and folds the folder. A command that asks before every write does this once.
GameRoot game_root(const std::optional<std::filesystem::path>& install_folder);

// Reads the process list afresh and matches it.
GameStatus game_status_for(const GameRoot& root, platform::ProcReader& reader = platform::proc_reader());

// game_status_for with the folder made ready at this call.
GameStatus game_status(const std::optional<std::filesystem::path>& install_folder);

// One command's probe: the folder is made ready now, the process list is read afresh at each call.
std::function<GameStatus()> game_probe_for(const std::optional<std::filesystem::path>& install_folder);

// The names joined with ", ": what fills the parentheses of every game-running text.
std::string running_names(const GameStatus& status);

// Fails with "World of Warcraft is running ({names}). Close the game yourself, then try again. The
// Manager never closes it.".
std::expected<void, Error> ensure_game_closed(const std::function<GameStatus()>& probe);

// The operation lock: one try that never waits. A holder that ends abnormally (an exception
// unwinding through the guard) leaves it broken until the program restarts.
class BusyLock {
 public:
  class Guard {
   public:
    explicit Guard(BusyLock* lock) : lock_(lock) {}
    Guard(Guard&& other) noexcept : lock_(other.lock_), exceptions_at_start_(other.exceptions_at_start_) {
      other.lock_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    BusyLock* lock_;
    int exceptions_at_start_ = std::uncaught_exceptions();
  };

  // The guard, or nothing when the lock is held or broken.
  std::optional<Guard> try_take();

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> broken_{false};
};

// The program's one lock.
BusyLock& busy_lock();

}  // namespace paths
