/*
 * Tests the check for a running game. A process counts when its name is one of six game executable
 * names, compared without regard to case, or, when an install folder is given, when its executable
 * ends in .exe and lies below that folder. match_game works on ready name and path pairs;
 * game_status_for walks a StagedProcReader, whose staged command line, comm, exe link and
 * environment may each be absent and which records what was read. The probe from install_context
 * and game_status walk real spawned processes.
 */
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "paths/game.h"
#include "paths/paths.h"
#include "support/spawned_process.h"
#include "support/staged_processes.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using paths::GameStatus;
using paths::ProcessInfo;
using testing_support::SpawnedProcess;
using testing_support::StagedProcess;
using testing_support::StagedProcReader;
using testing_support::TempDir;

TEST(Paths, MatchGame) {
  const std::string wow = "C:\\Program Files (x86)\\World of Warcraft";
  struct Case {
    const char* name;
    std::vector<ProcessInfo> processes;
    std::optional<std::string> folder;
    std::vector<std::string> names;
  };
  // Names come back with case kept, duplicates merged and sorted by bytes: Wow.exe precedes
  // wow.exe since W (0x57) sorts before w (0x77). A bare name without .exe, or with a suffix after
  // it, never matches. With a folder, the executable must end in .exe, case ignored, and lie below
  // the folder at a separator, so a sibling whose name only starts with the folder's name fails;
  // slashes and backslashes, case and doubled trailing separators compare alike. Without a folder,
  // or without an executable path, only names count. Invalid UTF-8 in a name comes back replaced.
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
    // running carries no more than whether any name was found.
    EXPECT_EQ(s.running, !c.names.empty());
  }
}

bool sees(const GameStatus& s, const std::string& name) {
  return std::find(s.names.begin(), s.names.end(), name) != s.names.end();
}

// A Wine prefix laid out as Wine lays it, holding the game's install folder, which the check is
// given through the prefix's drive link.
struct WinePlace {
  TempDir tmp;
  // Canonical so the expected paths match resolved ones even when the temporary folder is itself
  // reached through a link.
  fs::path root = fs::canonical(tmp.path());
  fs::path prefix = root / "prefix";
  fs::path install = prefix / "drive_c/Program Files (x86)/World of Warcraft";
  // The same folder reached through dosdevices/c:, which links to ../drive_c as Wine lays it, so a
  // match needs that link resolved.
  fs::path install_via_link = prefix / "dosdevices/c:/Program Files (x86)/World of Warcraft";
  // Declared after prefix because members are initialised in declaration order and this reads
  // prefix; it sets the checking program's own prefix, the fallback used by
  // wine_prefix_of_the_program.
  testing_support::EnvGuard own_prefix{"WINEPREFIX", prefix.c_str()};

  WinePlace() {
    fs::create_directories(install / "_forever_/Tools");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    testing_support::write_file(install / "_forever_/Tools/Tool.EXE", "MZ");
    testing_support::write_file(install / "_retail_/WowReal.exe", "MZ");
    fs::create_directories(prefix / "drive_c/games");
    // A link outside the install folder whose target lies inside it, used by
    // wine_exe_is_a_link_below_folder: the executable is judged by where the link leads.
    fs::create_symlink("../Program Files (x86)/World of Warcraft/_retail_/WowReal.exe",
                       prefix / "drive_c/games/runner");
  }
};

// Takes a string_view so a literal made with sv keeps its embedded NULs; a plain const char* would
// end at the first one.
std::string z(std::string_view with_nuls) { return std::string(with_nuls); }

// Every kind of process the check meets, each alone, with and without the install folder: what the
// check answers for it.
TEST(Paths, GameStatusVerdictsByKindOfProcess) {
  using namespace std::string_literals;
  using namespace std::string_view_literals;
  WinePlace place;
  const std::string wow = place.install.string();
  // The s literal keeps the NUL after /bin, giving the NUL-separated entries that /proc environ
  // holds.
  const std::string env = "PATH=/bin\0WINEPREFIX="s + place.prefix.string() + '\0';
  // Name matching does not fold such a character to ASCII, so a name holding it matches only by
  // its folder.
  const std::string kelvin = "Wow\xE2\x84\xAA.exe";  // U+212A lower-cases to "k"
  // Absent optionals stand for /proc files that cannot be read; with_folder and without are the
  // names expected with the install folder given and with an empty GameRoot.
  struct Case {
    const char* name;
    std::optional<std::string> cmdline;
    std::optional<std::string> comm;
    std::optional<std::string> exe;
    std::optional<std::string> environ;
    std::vector<std::string> with_folder;
    std::vector<std::string> without;
  };
  // The name comes from argv[0]'s last component, after a backslash for Windows paths, and from
  // comm minus its newline when argv[0] is empty or ends in a separator; a process whose command
  // line is absent is skipped though its comm names the game. A process below the folder is
  // reported by that name, not its executable's. Native processes are judged by the exe link;
  // those with a drive-absolute Windows argv[0] by that path mapped through their WINEPREFIX, or
  // the checker's own when theirs is relative, compared without regard to case. Relative Windows
  // paths never match.
  const Case cases[] = {
      {"kernel_thread", "", "kworker/0:1\n", {}, {}, {}, {}},
      {"zombie_game", "", "Wow.exe\n", {}, {}, {"Wow.exe"}, {"Wow.exe"}},
      {"cleared_arguments_exe_below", "", "agent\n", wow + "/_forever_/Agent.exe", {}, {"agent"}, {}},
      {"gone", {}, "Wow.exe\n", {}, {}, {}, {}},
      {"native_other", z("/usr/bin/bash\0-c\0true\0"sv), "bash\n", "/usr/bin/bash", env, {}, {}},
      {"native_mixed_case", z("/opt/x/WoW-64.EXE\0"sv), "WoW-64.EXE\n", "/opt/x/WoW-64.EXE", {}, {"WoW-64.EXE"},
       {"WoW-64.EXE"}},
      {"relative_upper_case", z("WOWCLASSICT.EXE\0--x\0"sv), "WOWCLASSICT.EX\n", "/opt/WOWCLASSICT.EXE", {},
       {"WOWCLASSICT.EXE"}, {"WOWCLASSICT.EXE"}},
      {"argv0_ends_with_separator", z("/opt/x/\0"sv), "WowB.exe\n", "/opt/x/y", {}, {"WowB.exe"}, {"WowB.exe"}},
      {"kelvin_sign_is_no_game_name", "/opt/" + kelvin + '\0', "x\n", "/opt/" + kelvin, {}, {}, {}},
      {"kelvin_sign_below_folder", "/opt/" + kelvin + '\0', "x\n", wow + "/_retail_/" + kelvin, {}, {kelvin}, {}},
      {"dotted_capital_i", z("/opt/WowClass\xC4\xB0""c.exe\0"sv), "x\n", "/opt/x", {}, {}, {}},
      {"invalid_utf8_below_folder", z("/opt/W\xFF.exe\0"sv), "x\n", wow + "/W\xFF.exe", {},
       {"W\xEF\xBF\xBD.exe"}, {}},
      {"native_below_folder", z("launcher\0"sv), "launcher\n", wow + "/Launcher.EXE", {}, {"launcher"}, {}},
      {"native_below_folder_not_exe", z("crash\0"sv), "crash\n", wow + "/crash", {}, {}, {}},
      {"native_link_unreadable", z("launcher\0"sv), "launcher\n", {}, {}, {}, {}},
      {"wine_game_by_name", z("C:\\Games\\Wow.exe\0"sv), "Wow.exe\n", "/usr/bin/wine64-preloader", env, {"Wow.exe"},
       {"Wow.exe"}},
      {"wine_tool_below_folder", "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Tools\\Tool.EXE\0"s,
       "Tool.EXE\n", "/usr/bin/wine64-preloader", env, {"Tool.EXE"}, {}},
      {"wine_prefix_not_at_separator", "C:\\Program Files (x86)\\World of Warcraft Tools\\x.exe\0"s, "x.exe\n",
       "/usr/bin/wine64-preloader", env, {}, {}},
      {"wine_system_process", z("C:\\windows\\system32\\services.exe\0"sv), "services.exe\n",
       "/usr/bin/wine64-preloader", env, {}, {}},
      {"wine_case_differs_on_disk", "c:/PROGRAM FILES (X86)/world of warcraft/_forever_/Launcher.exe\0"s,
       "Launcher.exe\n", "/usr/bin/wine64-preloader", env, {"Launcher.exe"}, {}},
      {"wine_prefix_of_the_program", "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Tools\\Tool.EXE\0"s,
       "Tool.EXE\n", "/usr/bin/wine64-preloader", z("PATH=/bin\0WINEPREFIX=relative\0"sv), {"Tool.EXE"}, {}},
      {"wine_other_prefix", "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Tools\\Tool.EXE\0"s, "Tool.EXE\n",
       "/usr/bin/wine64-preloader", "WINEPREFIX="s + (place.root / "other").string() + '\0', {}, {}},
      {"wine_exe_is_a_link_below_folder", z("C:\\games\\runner\0"sv), "runner\n", "/usr/bin/wine64-preloader", env,
       {"runner"}, {}},
      {"wine_argv0_ends_with_separator", z("C:\\Games\\\0"sv), "Wow.exe\n", "/usr/bin/wine64-preloader", env,
       {"Wow.exe"}, {"Wow.exe"}},
      {"wine_relative_path", z("Tools\\Tool.exe\0"sv), "Tool.exe\n", "/usr/bin/wine64-preloader", env, {}, {}},
      {"wine_drive_relative_path", z("C:Tool.exe\0"sv), "Tool.exe\n", "/usr/bin/wine64-preloader", env, {}, {}},
  };
  // Resolved once from the link path and shared by every case.
  const paths::GameRoot root = paths::game_root(place.install_via_link);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StagedProcess p{"4242", c.cmdline, c.comm, c.exe, c.environ};
    StagedProcReader with_folder({p});
    EXPECT_EQ(paths::game_status_for(root, with_folder).names, c.with_folder);
    StagedProcReader without({p});
    EXPECT_EQ(paths::game_status_for(paths::GameRoot{}, without).names, c.without);
  }
}

// What the check costs per process, in reads of /proc: the command line alone for a process that
// cannot match, the executable only when an install folder is given and the name did not already
// match.
TEST(Paths, GameStatusReadsOnlyWhatCanStillMatch) {
  using namespace std::string_literals;
  WinePlace place;
  const std::string env = "PATH=/bin\0WINEPREFIX="s + place.prefix.string() + '\0';
  const std::vector<StagedProcess> processes = {
      {"1", "/usr/bin/bash\0-c\0true\0"s, "bash\n", "/usr/bin/bash", env},
      {"2", "", "kworker/0:1\n", {}, {}},
      {"3", "/opt/x/wow.EXE\0"s, "wow.EXE\n", "/opt/x/wow.EXE", env},
      {"4", "C:\\windows\\system32\\services.exe\0"s, "services.exe\n", "/usr/bin/wine64-preloader", env},
      {"5", "C:\\Games\\WowClassic.exe\0"s, "WowClassic.exe\n", "/usr/bin/wine64-preloader", env},
  };
  struct Case {
    const char* name;
    bool folder;
    std::vector<std::string> reads;  // of the processes in order
  };
  // Without a folder only the command line is read, plus comm where argv[0] yields no name. With a
  // folder, a native process not matched by name also has its exe link read, and one with a
  // Windows argv[0] its environment, for the prefix, in place of the link. Processes 3 and 5 match
  // by name, so nothing more is read for them in either case.
  const Case cases[] = {
      {"without_folder", false, {"cmdline", "cmdline comm", "cmdline", "cmdline", "cmdline"}},
      {"with_folder", true, {"cmdline exe", "cmdline comm exe", "cmdline", "cmdline environ", "cmdline"}},
  };
  const paths::GameRoot root = paths::game_root(place.install_via_link);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StagedProcReader reader(processes);
    const GameStatus status = paths::game_status_for(c.folder ? root : paths::GameRoot{}, reader);
    // Sorted by bytes, so WowClassic.exe precedes wow.EXE: W sorts before w.
    EXPECT_EQ(status.names, (std::vector<std::string>{"WowClassic.exe", "wow.EXE"}));
    std::vector<std::string> reads;
    // reads_of gives the files read for a pid, in order, separated by spaces.
    for (const auto& p : processes) reads.push_back(reader.reads_of(p.pid));
    EXPECT_EQ(reads, c.reads);
  }
}

// A command's probe resolves the install folder when the command's context is made, not at each
// of its calls.
TEST(Paths, GameProbeResolvesTheFolderOnce) {
  TempDir tmp;
  testing_support::EnvGuard home("HOME", tmp.path().c_str());
  testing_support::EnvGuard xdg("XDG_DATA_HOME", nullptr);
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "first/World of Warcraft/_forever_/Interface/AddOns");
  fs::create_directories(root / "second/World of Warcraft/_forever_/Interface/AddOns");
  fs::create_directory_symlink(root / "first", root / "games");
  settings::Settings s;
  s.addons_path = (root / "games/World of Warcraft/_forever_/Interface/AddOns").string();
  // The context is made while games links to first; the link is then swapped to second before any
  // probe runs.
  const auto context = paths::install_context(s);
  ASSERT_TRUE(context);
  fs::remove(root / "games");
  fs::create_directory_symlink(root / "second", root / "games");

  SpawnedProcess first(root / "first/World of Warcraft/Zf.exe", "Zf.exe");
  SpawnedProcess second(root / "second/World of Warcraft/Zs.exe", "Zs.exe");
  // The probe still looks below first, the folder resolved when the context was made.
  const GameStatus status = context->game_probe();
  EXPECT_TRUE(sees(status, "Zf.exe"));
  EXPECT_FALSE(sees(status, "Zs.exe"));
  // Asked afresh, the folder is resolved afresh.
  EXPECT_TRUE(sees(paths::game_status(root / "games/World of Warcraft"), "Zs.exe"));
}

TEST(Paths, EnsureClosed) {
  const GameStatus two{true, {"Wow.exe", "wow.exe"}};

  int calls = 0;
  // The status function is called once per ensure_game_closed call, so calls ends at 2; a running
  // status fails with its names joined by commas.
  auto closed = paths::ensure_game_closed([&] { ++calls; return GameStatus{}; });
  EXPECT_TRUE(closed);
  auto open = paths::ensure_game_closed([&] { ++calls; return two; });
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().text,
            "World of Warcraft is running (Wow.exe, wow.exe). Close the game yourself, then try again. The Manager "
            "never closes it.");
  EXPECT_EQ(calls, 2);
}

TEST(Paths, GameStatusSeesARunningWowExe) {
  TempDir tmp;
  SpawnedProcess game(tmp / "Wow.exe", "Wow.exe");
  // No install folder: the spawned process is seen by its game name alone.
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

  // Zx.exe sits in a sibling folder whose name starts with the install folder's name, and must not
  // count.
  SpawnedProcess outside(tmp / "World of Warcraft Tools/Zx.exe", "Zx.exe");
  EXPECT_FALSE(sees(context->game_probe(), "Zx.exe"));
  SpawnedProcess tool(install / "_forever_/Tools/Zt.EXE", "Zt.EXE");
  EXPECT_TRUE(sees(context->game_probe(), "Zt.EXE"));
  // Nothing is remembered: a closed game is seen closed at once.
  tool.stop();
  EXPECT_FALSE(sees(context->game_probe(), "Zt.EXE"));
}

TEST(Paths, BusyLock) {
  // try_take gives an optional guard, present when the lock was free, that holds the lock until
  // the guard ends.
  paths::BusyLock lock;
  {
    auto first = lock.try_take();
    ASSERT_TRUE(first);
    EXPECT_FALSE(lock.try_take());
    auto moved = std::move(*first);  // a moved-from guard releases nothing
    // Ending the moved-from guard leaves the lock held, so the next take still fails; moved
    // releases it at the end of the block.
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
      // Holding until both have tried keeps the winner from releasing before the other tries,
      // which would let both win one after the other.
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
  // A broken lock refuses every later take, not just the next.
  EXPECT_FALSE(lock.try_take());
  EXPECT_FALSE(lock.try_take());

  // A guard taken inside a destructor that runs while unwinding, and released normally there,
  // does not break the lock.
  paths::BusyLock other;
  struct TakesDuringUnwind {
    paths::BusyLock& lock;
    bool taken = false;
    // The guard is made and ended inside this destructor, which runs while the exception below
    // unwinds.
    ~TakesDuringUnwind() { taken = lock.try_take().has_value(); }
  };
  try {
    TakesDuringUnwind t{other};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(other.try_take());
  // busy_lock returns the same instance at every call.
  EXPECT_EQ(&paths::busy_lock(), &paths::busy_lock());
}

}  // namespace
