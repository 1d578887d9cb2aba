// Backs up a generated WTF folder of 2,040 files and about 50 MB the way the settings_backup
// command does (collect, hash, zip, read back and verify), and times `zip -6 -X -r -q` on the same
// folder. The tree: 30 accounts, each with the guide's SavedVariables file (about 500 KB of Lua
// text), the four account layout files and 9 characters over 3 realms, each character with its
// own guide SavedVariables file (about 120 KB) and the six character layout files (about 1-6 KB,
// built from copies of real layout files). Prints both medians of alternating rounds, their ratio
// (at most 1 meets the goal) and the peak memory of this process.
//
//   bench_settings_backup [rounds]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "generated_wtf.h"
#include "settings_backup/create.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using generated_wtf::make_tree;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::TempDir dir;
  const fs::path game = dir / "World of Warcraft" / "_retail_";
  const fs::path addons = game / "Interface" / "AddOns";
  fs::create_directories(addons);
  const std::uint64_t content = make_tree(game / "WTF");

  std::vector<double> program;
  std::vector<double> tools;
  std::uint64_t files = 0;
  std::uintmax_t program_zip = 0;
  std::uintmax_t tools_zip = 0;
  for (int round = 0; round < rounds; ++round) {
    const fs::path out = dir / fmt::format("out{}", round);
    auto start = std::chrono::steady_clock::now();
    auto made = settings_backup::create_settings_backup(addons, out, true, std::nullopt);
    program.push_back(seconds_since(start));
    if (!made) throw std::runtime_error(made.error().text);
    files = made->manifest.files.size();
    program_zip = fs::file_size(made->zip);

    const fs::path zip = dir / fmt::format("tools{}.zip", round);
    const std::string command = fmt::format("cd '{}' && zip -6 -X -r -q '{}' WTF", game.string(), zip.string());
    start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed");
    tools.push_back(seconds_since(start));
    tools_zip = fs::file_size(zip);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("tree: %llu files backed up, %.1f MB of content; zips %.1f MB (program), %.1f MB (zip)\n",
              static_cast<unsigned long long>(files), content / 1e6, program_zip / 1e6, tools_zip / 1e6);
  std::printf("program %.3f s, zip -6 %.3f s, ratio %.2f (medians of %d rounds)\n", median(program), median(tools),
              median(program) / median(tools), rounds);
  std::printf("peak memory of the program: %.0f MB\n", usage.ru_maxrss / 1024.0);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_settings_backup: %s\n", e.what());
  return 1;
}
