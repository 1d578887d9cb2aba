#pragma once

// Runs a piece of work in a child process that ends itself at a chosen crash point, so suites can
// prove that a recovery afterwards puts things right whichever step the crash cut. Generic over
// the library under test: the suites pass in the functions that set its seams.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

// The call a library makes after each step a crash could cut, and the function that installs it.
using PointHook = std::function<void(std::string_view point)>;
using SetPointHook = std::function<void(PointHook)>;

// Runs `work` in a child that ends itself at the k-th crash point, after `set_hook` has installed
// a hook there. Gives the point's name, or nothing when the work finished first (work that fails
// in the child is a test failure).
std::optional<std::string> run_until_crash(int k, const SetPointHook& set_hook, const std::function<bool()>& work);

// How many entries a folder holds (0 when it cannot be read).
std::size_t entries_in(const fs::path& folder);

// A fixed clock, so messages with a stamp can be predicted, and trees in memory when the system
// has a memory file system, because every swap flushes folders and the file system many times.
// `set_clock` installs the library's clock; it gets an empty clock back at the end.
class CrashEnv {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using SetClock = std::function<void(std::function<TimePoint()>)>;

  explicit CrashEnv(SetClock set_clock);
  ~CrashEnv();
  CrashEnv(const CrashEnv&) = delete;
  CrashEnv& operator=(const CrashEnv&) = delete;

 private:
  SetClock set_clock_;
  EnvGuard tmp_;
};

}  // namespace testing_support
