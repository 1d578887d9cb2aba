// Times the harvest's scan of the game's logs (scan_game_logs) on generated logs of a given size:
// one in which every other line is a dated Lua error line, one without a matching line, and one
// whose matching lines carry each date form the scan reads. Prints MB/s for each; a scan linear
// in the log shows as figures of the same order whatever the lines hold.
//
//   bench_logs [megabytes] [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harvest/logs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes `unit` over and over until the file holds at least `bytes`.
void write_log(const fs::path& file, std::string_view unit, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::string block;
  while (block.size() < 1024 * 1024) block += unit;
  std::ofstream out(file, std::ios::binary);
  for (std::size_t written = 0; written < bytes; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

struct Input {
  const char* name;
  std::string unit;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 300;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::vector<Input> inputs = {
      {"every other line a dated error",
       "12/14 10:00:00.000  Lua error in something: attempt to index nil\n"
       "12/14 10:00:00.000  Loading the world took 1.25 seconds\n"},
      {"no matching line",
       "12/14 10:00:00.000  Loading the world took 1.25 seconds, nothing more\n"
       "12/14 10:00:00.000  Sending the chat channel list to the server\n"},
      {"every date form, all matching",
       "2025-12-14 10:00:00 taint: the action was blocked\n"
       "[12/14/2025 10:00:00] ERROR in the frame\n"
       "at 2025/12/14 10:00:00 the world transfer aborted\n"
       "12/14 10:00:00.000  Lua error in something: attempt to index nil\n"
       "undated Lua warning\n"},
  };

  std::printf("scan_game_logs over a %zu MB log, best of %d rounds\n", megabytes, rounds);
  for (const Input& input : inputs) {
    testing_support::TempDir tmp;
    const fs::path log = tmp / "Logs" / "FrameXML.log";
    write_log(log, input.unit, megabytes * 1024 * 1024);
    const double mb = static_cast<double>(fs::file_size(log)) / 1e6;
    double best = 0;
    std::uint64_t matches = 0;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const harvest::LogScan scan = harvest::scan_game_logs(tmp.path(), harvest::TimePoint{});
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      matches = scan.match_count;
      best = std::max(best, mb / seconds);
    }
    std::printf("%-32s %7.1f MB  %9llu matching lines  %8.1f MB/s\n", input.name, mb,
                static_cast<unsigned long long>(matches), best);
  }
  return 0;
}
