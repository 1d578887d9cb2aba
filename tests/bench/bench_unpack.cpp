// Unpacks and checks a generated build of about 3,000 files and 40 MB (half of them Lua) the way
// the update does, and times the same work done by `unzip -q` plus `luac5.1 -p` over every Lua
// file. Prints both medians and their ratio; a ratio at most 1 meets the goal.
//
//   bench_unpack [rounds]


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

#include "archive/build_check.h"
#include "archive/unzip.h"
#include "generated_build.h"
#include "paths/folders.h"
#include "support/temp_dir.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::seconds_since;

// The build is generated with this version and check_build is given the same one, so the two must
// stay equal or every round throws.
constexpr char version[] = "4.2.0";

// Seconds of one program round, split into unpacking and then checking the unpacked tree.
struct ProgramTimes {
  double unpack;
  double check;
};

// Both phases share one start time, and check is the whole elapsed time minus unpack, so unpack
// plus check equals the round's total. Any failure throws, and main turns that into exit status 1.
ProgramTimes run_program(const fs::path& archive, const fs::path& out) {
  // Clearing the folder first makes every round unpack into an empty tree rather than over the
  // previous round's files.
  fs::remove_all(out);
  const auto start = std::chrono::steady_clock::now();
  auto files = archive::unzip_build(archive, out, paths::addon_folders, out);
  if (!files) throw std::runtime_error(archive::error_text(files.error()));
  const double unpack = seconds_since(start);
  auto folders = archive::check_build(out, version);
  if (!folders) throw std::runtime_error(folders.error().text);
  return {unpack, seconds_since(start) - unpack};
}

// Times one shell pipeline, shell start-up included. luac5.1 runs only if unzip succeeded, and
// -print0 with xargs -0 keeps names with spaces whole.
double run_tools(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  const std::string command =
      fmt::format("unzip -q '{}' -d '{}' && find '{}' -name '*.lua' -print0 | xargs -0 luac5.1 -p", archive.string(),
                  out.string(), out.string());
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("unzip or luac5.1 failed");
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) try {
  // There is at least one round: a zero, negative or non-numeric argument gives 1, and no argument
  // gives 7.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  testing_support::TempDir dir;
  const fs::path archive = dir / "build.zip";
  const std::uint64_t content = bench::make_build(archive, version, 42);
  std::printf("build: %d files, %.1f MB of content, %.1f MB zip\n", bench::build_files, content / 1e6,
              static_cast<double>(fs::file_size(archive)) / 1e6);

  std::vector<double> program;
  std::vector<double> unpack;
  std::vector<double> check;
  std::vector<double> tools;
  // Each round runs the program and then the tools on the same archive, each into its own folder.
  for (int round = 0; round < rounds; ++round) {
    const ProgramTimes times = run_program(archive, dir / "program");
    unpack.push_back(times.unpack);
    check.push_back(times.check);
    program.push_back(times.unpack + times.check);
    tools.push_back(run_tools(archive, dir / "tools"));
  }
  const double p = median(program);
  const double t = median(tools);
  std::printf("unzip_build + check_build: %.3f s (median of %d; unpack %.3f s, check %.3f s)\n", p, rounds,
              median(unpack), median(check));
  std::printf("unzip -q + luac5.1 -p:     %.3f s (median of %d)\n", t, rounds);
  std::printf("ratio (program / tools):   %.2f\n", p / t);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_unpack: %s\n", e.what());
  return 1;
}
