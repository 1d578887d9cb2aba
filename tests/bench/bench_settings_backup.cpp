// Backs up a generated WTF folder of 2,040 files and about 50 MB the way the settings_backup
// command does (collect, hash, zip, read back and verify), and times `zip -6 -X -r -q` on the same
// folder. The tree: 30 accounts, each with the guide's SavedVariables file (about 500 KB of Lua
// text), the four account layout files and 9 characters over 3 realms, each character with its
// own guide SavedVariables file (about 120 KB) and the six character layout files (about 1-6 KB,
// built from copies of real layout files). Prints both medians of alternating rounds, their ratio
// (at most 1 meets the goal) and the peak memory of this process.
//
// Then the overview (what settings_info does, the game check left out) of ten backups, each of
// twelve files of 2 MiB of random bytes, against one pass over the same zips that inflates every
// entry into one reused buffer (the CRC checked at its end) and takes its SHA-256. Prints both
// medians of alternating rounds and their ratio (at most 1.5 meets the goal).
//
//   bench_settings_backup [rounds]

#include <sys/resource.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "generated_wtf.h"
#include "settings_backup/create.h"
#include "settings_backup/overview.h"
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

// Ten backups of twelve files of 2 MiB of random bytes each in `folder`: one made by the program,
// then copied under nine other names.
void make_random_backups(const fs::path& dir, const fs::path& folder) {
  const fs::path game = dir / "random" / "World of Warcraft" / "_retail_";
  const fs::path addons = game / "Interface" / "AddOns";
  fs::create_directories(addons);
  std::mt19937_64 rng(7);
  for (int a = 0; a < 12; ++a) {
    std::string bytes(2 << 20, '\0');
    for (std::size_t k = 0; k < bytes.size(); k += 8) {
      const std::uint64_t r = rng();
      std::memcpy(bytes.data() + k, &r, 8);
    }
    testing_support::write_file(game / "WTF" / "Account" / fmt::format("ACCOUNT{}", a) / "SavedVariables" /
                                    "DuvuredErovo.lua",
                                bytes);
  }
  auto made = settings_backup::create_settings_backup(addons, folder, false, std::nullopt);
  if (!made) throw std::runtime_error(made.error().text);
  for (int k = 1; k < 10; ++k) fs::copy_file(made->zip, folder / fmt::format("copy{}.zip", k));
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Inflates every entry of every zip in `folder` into one reused buffer and hashes it; gives the
// number of entries.
std::uint64_t inflate_and_hash(const fs::path& folder, std::string& buffer) {
  std::uint64_t entries = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(file.path().c_str(), ZIP_RDONLY, &code));
    if (!archive) throw std::runtime_error("cannot open " + file.path().string());
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t k = 0; k < count; ++k) {
      zip_stat_t stat;
      if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(k), 0, &stat) != 0) throw std::runtime_error("stat");
      // A byte of room past the entry, so that the read goes on to the end and checks the CRC.
      if (buffer.size() < stat.size + 1) buffer.resize(stat.size + 1);
      zip_file_t* entry = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(k), 0);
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

void bench_overview(const fs::path& dir, int rounds) {
  const fs::path folder = dir / "backups";
  make_random_backups(dir, folder);
  std::vector<double> overview;
  std::vector<double> pass;
  std::uint64_t entries = 0;
  std::string buffer;
  const auto no_game = [](const std::optional<fs::path>&) { return paths::GameStatus{}; };
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const auto o = settings_backup::settings_overview(std::nullopt, folder, std::nullopt, dir / "data", no_game);
    overview.push_back(seconds_since(start));
    if (o.backups.size() != 10) throw std::runtime_error("not ten backups");
    for (const auto& b : o.backups) {
      if (b.files != 12) throw std::runtime_error(b.name + " does not verify");
    }
    start = std::chrono::steady_clock::now();
    entries = inflate_and_hash(folder, buffer);
    pass.push_back(seconds_since(start));
  }
  std::printf("overview of 10 backups of 12 random files of 2 MiB: %.3f s, inflate and hash of its %llu entries "
              "%.3f s, ratio %.2f (goal at most 1.5; medians of %d rounds)\n",
              median(overview), static_cast<unsigned long long>(entries), median(pass),
              median(overview) / median(pass), rounds);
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
  bench_overview(dir.path(), rounds);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "bench_settings_backup: %s\n", e.what());
  return 1;
}
