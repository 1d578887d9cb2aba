// The game-running check against the least any look at the process list costs: a scan that opens
// /proc/<pid>/stat and reads it once per process. About 100 Wine-style processes are started
// beside the machine's own (a copy of /bin/sleep each, with a Windows path as argv[0], their
// executables lying in a Wine prefix and WINEPREFIX in their environment), so the check meets what
// a player running Wine shows it. The check asks with the install folder, as every changing command
// does (the folder given through the prefix's drive link, as the install locations name it), and
// without one, as the state of a PC without an AddOns folder does. Alternating rounds; prints the
// medians, their ratios (at most 1.5 meets the goal for the check with a folder) and the load.
//
//   bench_game_check [rounds] [wine processes]

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "paths/game.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::median;
using bench::seconds_since;

bool is_pid(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// One read of each process's stat; returns how many processes answered.
int stat_scan() {
  int seen = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  char buffer[4096];
  while (const dirent* entry = readdir(proc)) {
    if (!is_pid(entry->d_name)) continue;
    const std::string file = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, buffer, sizeof buffer) > 0) ++seen;
    close(fd);
  }
  closedir(proc);
  return seen;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Wine-like names for the started processes, in the places Wine keeps them.
std::string windows_path(int k) {
  static const char* const names[] = {"services", "winedevice", "plugplay", "explorer", "rpcss", "svchost", "conhost"};
  if (k % 4 == 3) return fmt::format("C:\\Program Files\\Launcher{}\\Launcher.exe", k);
  return fmt::format("C:\\windows\\system32\\{}{}.exe", names[k % 7], k);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int wine_count = argc > 2 ? std::max(0, std::atoi(argv[2])) : 100;
  testing_support::TempDir tmp;
  const fs::path prefix = fs::canonical(tmp.path()) / "wine";
  fs::create_directories(prefix / "drive_c/Program Files (x86)/World of Warcraft/_forever_/Interface/AddOns");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
  const fs::path install = prefix / "dosdevices/c:/Program Files (x86)/World of Warcraft";

  // This program's own environment and the prefix, as Wine's processes inherit the player's.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back("WINEPREFIX=" + prefix.string());
  std::vector<std::unique_ptr<testing_support::SpawnedProcess>> wine;
  for (int k = 0; k < wine_count; ++k) {
    const std::string windows = windows_path(k);
    // The executable the Windows path names, so resolving it walks a real prefix.
    std::string relative = windows.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path exe = prefix / "drive_c" / relative;
    fs::create_directories(exe.parent_path());
    std::ofstream(exe).put('M');
    wine.push_back(std::make_unique<testing_support::SpawnedProcess>(
        tmp / "bin" / fmt::format("wine-preloader-{}", k), windows,
        environment));
  }

  // Made once, as each command makes its own.
  const auto probe = paths::game_probe_for(install);
  std::vector<double> scan, check, bare;
  int processes = 0;
  bool running = false;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    processes = stat_scan();
    scan.push_back(seconds_since(start));

    start = Clock::now();
    running |= probe().running;
    check.push_back(seconds_since(start));

    start = Clock::now();
    running |= paths::game_status(std::nullopt).running;
    bare.push_back(seconds_since(start));
  }
  const double s = median(scan);
  std::printf("processes: %d (%d of them Wine-style), load average %s\n", processes, wine_count,
              load_average().c_str());
  std::printf("stat scan:                          %7.3f ms\n", s * 1e3);
  std::printf("game check with the install folder: %7.3f ms  ratio %5.2f (goal: at most 1.5)\n", median(check) * 1e3,
              median(check) / s);
  std::printf("game check without a folder:        %7.3f ms  ratio %5.2f\n", median(bare) * 1e3, median(bare) / s);
  // Test runs on the same machine start programs named Wow.exe of their own.
  if (running) std::printf("(a game process was seen while measuring)\n");
  return 0;
}
