#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "paths/game.h"
#include "paths/paths.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using paths::GameStatus;
using paths::ProcessInfo;
using testing_support::SpawnedProcess;
using testing_support::TempDir;

TEST(Paths, MatchGame) {
  const std::string wow = "C:\\Program Files (x86)\\World of Warcraft";
  struct Case {
    const char* name;
    std::vector<ProcessInfo> processes;
    std::optional<std::string> folder;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"case_kept_and_duplicates_merged", {{"WoW.exe", {}}, {"WoW.exe", {}}, {"explorer.exe", {}}}, {}, {"WoW.exe"}},
      {"case_variants_sorted_by_bytes", {{"wow.exe", {}}, {"Wow.exe", {}}}, {}, {"Wow.exe", "wow.exe"}},
      {"all_six_names",
       {{"WOW.EXE", {}}, {"WowClassic.exe", {}}, {"WowT.exe", {}}, {"WowB.exe", {}}, {"Wow-64.exe", {}},
        {"WowClassicT.exe", {}}, {"Wow", {}}, {"Wow.exe.bak", {}}},
       {},
       {"WOW.EXE", "Wow-64.exe", "WowB.exe", "WowClassic.exe", "WowClassicT.exe", "WowT.exe"}},
      {"name_as_lossy_text", {{"Wow\xFF.exe", "D:\\Spiele\\Wow\xFF.exe"}}, "d:\\spiele", {"Wow\xEF\xBF\xBD.exe"}},
      {"folder_compared_unicode_lower_cased",
       {{"a.exe", "D:\\SPIELE\\\xC3\x84\xC3\x96\\a.exe"}},
       "d:\\spiele\\\xC3\xA4\xC3\xB6",
       {"a.exe"}},
      {"exe_below_install_folder",
       {{"Tool.EXE", "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Tools\\Tool.EXE"}},
       wow,
       {"Tool.EXE"}},
      {"prefix_must_end_at_separator",
       {{"x.exe", "C:\\Program Files (x86)\\World of Warcraft Tools\\x.exe"}},
       wow,
       {}},
      {"folder_trailing_separators_and_case",
       {{"Launcher.exe", "c:/program files (x86)/world of warcraft/Launcher.exe"}},
       "C:\\Program Files (x86)\\World of Warcraft\\\\",
       {"Launcher.exe"}},
      {"below_folder_but_not_exe",
       {{"crash", "C:\\Program Files (x86)\\World of Warcraft\\crash"}},
       wow,
       {}},
      {"without_folder_only_names",
       {{"Tool.exe", "C:\\Program Files (x86)\\World of Warcraft\\Tool.exe"}},
       {},
       {}},
      {"no_exe_path", {{"Tool.exe", {}}}, wow, {}},
      {"linux_paths", {{"Agent.exe", "/home/p/.wine/drive_c/WoW/Agent.exe"}}, "/home/p/.wine/drive_c/WoW", {"Agent.exe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GameStatus s = paths::match_game(c.processes, c.folder);
    EXPECT_EQ(s.names, c.names);
    EXPECT_EQ(s.running, !c.names.empty());
  }
}

TEST(Paths, EnsureClosed) {
  const GameStatus two{true, {"Wow.exe", "wow.exe"}};

  int calls = 0;
  auto closed = paths::ensure_game_closed([&] { ++calls; return GameStatus{}; });
  EXPECT_TRUE(closed);
  auto open = paths::ensure_game_closed([&] { ++calls; return two; });
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().text,
            "World of Warcraft is running (Wow.exe, wow.exe). Close the game yourself, then try again. The Manager "
            "never closes it.");
  EXPECT_EQ(calls, 2);
}

bool sees(const GameStatus& s, const std::string& name) {
  return std::find(s.names.begin(), s.names.end(), name) != s.names.end();
}

TEST(Paths, GameStatusSeesARunningWowExe) {
  TempDir tmp;
  SpawnedProcess game(tmp / "Wow.exe", "Wow.exe");
  const GameStatus running = paths::game_status(std::nullopt);
  EXPECT_TRUE(running.running);
  EXPECT_TRUE(sees(running, "Wow.exe"));
}

TEST(Paths, GameProbeMatchesBelowTheInstallFolder) {
  TempDir tmp;
  testing_support::EnvGuard home("HOME", tmp.path().c_str());
  testing_support::EnvGuard xdg("XDG_DATA_HOME", nullptr);
  const fs::path install = tmp / "World of Warcraft";
  fs::create_directories(install / "_forever_/Interface/AddOns");
  // Reached through a link: the probe compares resolved paths.
  fs::create_directory_symlink(install, tmp / "via-link");
  settings::Settings s;
  s.addons_path = (tmp / "via-link/_forever_/Interface/AddOns/").string();
  auto context = paths::install_context(s);
  ASSERT_TRUE(context);

  SpawnedProcess outside(tmp / "World of Warcraft Tools/Zx.exe", "Zx.exe");
  EXPECT_FALSE(sees(context->game_probe(), "Zx.exe"));
  SpawnedProcess tool(install / "_forever_/Tools/Zt.EXE", "Zt.EXE");
  EXPECT_TRUE(sees(context->game_probe(), "Zt.EXE"));
  // Nothing is remembered: a closed game is seen closed at once.
  tool.stop();
  EXPECT_FALSE(sees(context->game_probe(), "Zt.EXE"));
}

TEST(Paths, BusyLock) {
  paths::BusyLock lock;
  {
    auto first = lock.try_take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(lock.try_take());
    auto moved = std::move(*first);  // a moved-from guard releases nothing
    first.reset();
    EXPECT_FALSE(lock.try_take());
  }
  EXPECT_TRUE(lock.try_take());

  // Two takers started together: exactly one wins.
  std::atomic<int> wins{0}, tried{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&] {
      while (!go) {
      }
      auto guard = lock.try_take();
      if (guard) ++wins;
      ++tried;
      while (tried < 2) {  // hold it until both have tried
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins, 1);

  // A holder that ends by an exception breaks the lock for good.
  try {
    auto guard = lock.try_take();
    ASSERT_TRUE(guard);
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock.try_take());
  EXPECT_FALSE(lock.try_take());

  // A guard taken inside a destructor that runs while unwinding, and released normally there,
  // does not break the lock.
  paths::BusyLock other;
  struct TakesDuringUnwind {
    paths::BusyLock& lock;
    bool taken = false;
    ~TakesDuringUnwind() { taken = lock.try_take().has_value(); }
  };
  try {
    TakesDuringUnwind t{other};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(other.try_take());
  EXPECT_EQ(&paths::busy_lock(), &paths::busy_lock());
}

}  // namespace
