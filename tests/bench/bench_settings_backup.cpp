// Backs up a generated WTF folder of 2,040 files and about 50 MB the way the settings_backup
// command does (collect, hash, zip, read back and verify), and times `zip -6 -X -r -q` on the same
// folder. The tree: 30 accounts, each with the guide's SavedVariables file (about 500 KB of Lua
// text), the four account layout files and 9 characters over 3 realms, each character with its
// own guide SavedVariables file (about 120 KB) and the six character layout files (about 1-6 KB,
// built from copies of real layout files). Prints both medians of alternating rounds, their ratio
// (at most 1 meets the goal) and the peak memory of this process.
//
// Then the overview (what settings_info does, the game check left out, with the WTF folder the
// backups were made from) of ten backups, each of twelve files of 2 MiB of random bytes, against
// one pass over the same zips, read the same way, that inflates every entry into one reused
// buffer (the CRC checked at its end) and takes its SHA-256. Each is timed as the first call of
// a program started afresh for it (fork and exec of this program), as settings_info is first
// called in the real program:
// memory freed by earlier work in the same process would hide what fresh pages cost. Prints both
// medians of alternating rounds, their ratio (at most 1.2 meets the goal), the read calls each made
// per backup and per 256 KiB of zip (the kernel's count of read system calls, `syscr` of
// /proc/self/io, taken around the call; goal: about one per 256 KiB) and the peak memory of each.
//
//   bench_settings_backup [rounds]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "archive/zip_reader.h"
#include "fsx/fsx.h"
#include "generated_wtf.h"
#include "settings_backup/create.h"
#include "settings_backup/overview.h"
#include "support/random_bytes.h"
#include "support/read_calls.h"
#include "support/temp_dir.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::seconds_since;
using generated_wtf::make_tree;

// Ten backups of twelve files of 2 MiB of random bytes each in `folder`: one made by the program,
// then copied under nine other names.
void make_random_backups(const fs::path& dir, const fs::path& folder) {
  const fs::path game = dir / "random" / "World of Warcraft" / "_retail_";
  const fs::path addons = game / "Interface" / "AddOns";
  fs::create_directories(addons);
  std::mt19937_64 rng(7);
  for (int a = 0; a < 12; ++a) {
    testing_support::write_file(game / "WTF" / "Account" / fmt::format("ACCOUNT{}", a) / "SavedVariables" /
                                    "DuvuredErovo.lua",
                                testing_support::random_bytes(rng, 2 << 20));
  }
  auto made = settings_backup::create_settings_backup(addons, folder, false, std::nullopt);
  if (!made) throw std::runtime_error(made.error().text);
  for (int k = 1; k < 10; ++k) fs::copy_file(made->zip, folder / fmt::format("copy{}.zip", k));
}

// Inflates every entry of every zip in `folder` into one reused buffer and hashes it; gives the
// number of entries.
std::uint64_t inflate_and_hash(const fs::path& folder, std::string& buffer) {
  std::uint64_t entries = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    // Read the way the overview reads, so the pass is the floor of the work itself rather than
    // of the zip reader's own small reads.
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.path().string());
    auto archive = archive::open_zip_for_reading(fd);
    if (!archive) {
      ::close(fd);
      throw std::runtime_error("cannot open " + file.path().string());
    }
    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    for (zip_int64_t k = 0; k < count; ++k) {
      zip_stat_t stat;
      if (zip_stat_index(archive->get(), static_cast<zip_uint64_t>(k), 0, &stat) != 0) throw std::runtime_error("stat");
      // A byte of room past the entry, so that the read goes on to the end and checks the CRC.
      if (buffer.size() < stat.size + 1) buffer.resize(stat.size + 1);
      zip_file_t* entry = zip_fopen_index(archive->get(), static_cast<zip_uint64_t>(k), 0);
      if (entry == nullptr) throw std::runtime_error("open entry");
      std::size_t got = 0;
      zip_int64_t n = 0;
      while (got < buffer.size() && (n = zip_fread(entry, buffer.data() + got, buffer.size() - got)) > 0) {
        got += static_cast<std::size_t>(n);
      }
      zip_fclose(entry);
      if (n < 0 || got != stat.size) throw std::runtime_error("read entry");
      if (fsx::sha256_hex(std::string_view(buffer.data(), got)).size() != 64) throw std::runtime_error("hash");
      ++entries;
    }
  }
  return entries;
}

// What one measuring program reports: the seconds of its one call, the read calls it made and its
// peak memory.
struct ChildRun {
  double seconds = 0;
  double reads = 0;
  double peak_mb = 0;
};

// The read system calls this program has made since `before` was counted; 0 when the kernel does
// not keep the count.
long reads_since(std::optional<std::uint64_t> before) {
  const auto now = testing_support::read_calls();
  return before && now ? static_cast<long>(*now - *before) : 0;
}

// The peak resident memory of this program's own memory map in kB (VmHWM; unlike ru_maxrss it
// starts afresh at exec, so the forking parent's memory is not in it).
long own_peak_kb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// Runs this program afresh with `args` and reads the seconds and the peak it prints.
ChildRun run_fresh(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    static char self[] = "/proc/self/exe";
    argv.push_back(self);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the measuring program failed: " + args[1]);
  }
  ChildRun run;
  long reads = 0;
  long kb = 0;
  if (std::sscanf(text.c_str(), "%lf %ld %ld", &run.seconds, &reads, &kb) != 3) {
    throw std::runtime_error("no figures: " + text);
  }
  run.reads = static_cast<double>(reads);
  run.peak_mb = kb / 1024.0;
  return run;
}

// In a program started for it: one overview, or one pass, timed; prints the seconds.
int measure_once(std::string_view what, const fs::path& dir) {
  const fs::path folder = dir / "backups";
  const auto reads_before = testing_support::read_calls();
  const auto start = std::chrono::steady_clock::now();
  if (what == "overview") {
    const auto no_game = [](const std::optional<fs::path>&) { return paths::GameStatus{}; };
    const fs::path wtf = dir / "random" / "World of Warcraft" / "_retail_" / "WTF";
    const auto o = settings_backup::settings_overview(wtf, folder, std::nullopt, dir / "data", no_game);
    const double seconds = seconds_since(start);
    const long reads = reads_since(reads_before);
    if (o.backups.size() != 10 || o.here.size() != 12) throw std::runtime_error("not ten backups or no WTF folder");
    for (const auto& b : o.backups) {
      if (b.files != 12) throw std::runtime_error(b.name + " does not verify");
    }
    std::printf("%.6f %ld %ld\n", seconds, reads, own_peak_kb());
  } else {
    std::string buffer;
    const std::uint64_t entries = inflate_and_hash(folder, buffer);
    const double seconds = seconds_since(start);
    const long reads = reads_since(reads_before);
    if (entries != 130) throw std::runtime_error("not 130 entries");
    std::printf("%.6f %ld %ld\n", seconds, reads, own_peak_kb());
  }
  return 0;
}

void bench_overview(const fs::path& dir, int rounds) {
  make_random_backups(dir, dir / "backups");
  std::vector<double> overview;
  std::vector<double> pass;
  std::vector<double> peak;
  std::vector<double> pass_peak;
  std::vector<double> reads;
  std::vector<double> pass_reads;
  for (int round = 0; round < rounds; ++round) {
    const ChildRun o = run_fresh({"--measure", "overview", dir.string()});
    overview.push_back(o.seconds);
    reads.push_back(o.reads);
    peak.push_back(o.peak_mb);
    const ChildRun p = run_fresh({"--measure", "pass", dir.string()});
    pass.push_back(p.seconds);
    pass_reads.push_back(p.reads);
    pass_peak.push_back(p.peak_mb);
  }
  const double zip_bytes = static_cast<double>(fs::file_size(dir / "backups" / "copy1.zip"));
  const double pieces = zip_bytes / 262'144.0;
  std::printf("overview of 10 backups of 12 random files of 2 MiB, %.1f MB each (first call in a fresh program): "
              "%.3f s, inflate and hash of its 130 entries %.3f s, ratio %.2f (goal at most 1.2; medians of %d "
              "rounds)\n",
              zip_bytes / 1e6, median(overview), median(pass), median(overview) / median(pass), rounds);
  std::printf("read calls per backup: %.0f (overview), %.0f (pass); per 256 KiB of zip %.2f and %.2f (goal about "
              "1 for the overview)\n",
              median(reads) / 10, median(pass_reads) / 10, median(reads) / 10 / pieces,
              median(pass_reads) / 10 / pieces);
  std::printf("peak memory of the programs %.1f MB (overview) and %.1f MB (pass)\n", median(peak),
              median(pass_peak));
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc == 4 && std::string_view(argv[1]) == "--measure") return measure_once(argv[2], argv[3]);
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
  bench_overview(dir.path(), rounds);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_settings_backup: %s\n", e.what());
  return 1;
}
