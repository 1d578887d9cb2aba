// Unpacks and checks a generated build of about 3,000 files and 40 MB (half of them Lua) the way
// the update does, and times the same work done by `unzip -q` plus `luac5.1 -p` over every Lua
// file. Prints both medians and their ratio; a ratio at most 1 meets the goal.
//
//   bench_unpack [rounds]

#include <zip.h>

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

#include "install/build_check.h"
#include "install/folders.h"
#include "install/unzip.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr char version[] = "4.2.0";
constexpr int lua_files = 1500;
constexpr int other_files = 1500;
constexpr std::size_t file_size = 13'300;  // 3,000 files of this size make about 40 MB

// Fixed-seed generator: the build is the same on every run.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

std::string lua_source(SplitMix& rng, int file) {
  static const char* const words[] = {"Accept", "Turn in", "Kill", "Collect", "Talk to", "Fly to", "Loot", "Use"};
  std::string out = fmt::format("local _, ns = ...\nns.steps = ns.steps or {{}}\n-- file {}\n", file);
  for (int step = 0; out.size() < file_size; ++step) {
    const std::uint64_t r = rng.next();
    out += fmt::format(
        "ns.steps[#ns.steps + 1] = {{ id = {}, text = \"{} quest {}\", map = {}, x = {}.{}, y = {}.{}, "
        "done = {}, items = {{ {}, {}, {} }}, note = [[step {} of file {}]] }}\n",
        r % 100000, words[r % 8], (r >> 8) % 5000, (r >> 20) % 2000, (r >> 32) % 100, (r >> 40) % 10,
        (r >> 44) % 100, (r >> 52) % 10, (r & 1) ? "true" : "false", (r >> 3) % 90000, (r >> 13) % 90000,
        (r >> 23) % 90000, step, file);
  }
  return out;
}

std::string binary_data(SplitMix& rng) {
  std::string out(file_size, '\0');
  // Half noise, half runs, like texture data: compresses somewhat, not entirely.
  for (std::size_t i = 0; i < out.size(); i += 8) {
    const std::uint64_t r = rng.next();
    for (std::size_t k = 0; k < 8 && i + k < out.size(); ++k) {
      out[i + k] = (i / 512) % 2 ? static_cast<char>(r >> (8 * k)) : static_cast<char>(i / 512);
    }
  }
  return out;
}

void add(zip_t* archive, const std::string& name, std::string data, std::vector<std::string>& keep) {
  keep.push_back(std::move(data));
  const std::string& bytes = keep.back();
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    throw std::runtime_error(zip_strerror(archive));
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0);  // 1980-01-01 00:00
}

// Writes the generated build; returns its size in bytes of content.
std::uint64_t make_build(const fs::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create the archive");
  SplitMix rng{42};
  std::vector<std::string> keep;
  keep.reserve(lua_files + other_files + 8);
  std::uint64_t total = 0;
  for (const auto folder : install::addon_folders) {
    add(archive, fmt::format("{}/{}.toc", folder, folder),
        fmt::format("## Interface: 11500\n## Title: {}\n## Version: {}\n", folder, version), keep);
  }
  for (int i = 0; i < lua_files + other_files; ++i) {
    const auto folder = install::addon_folders[static_cast<std::size_t>(i) % install::addon_folders.size()];
    const bool is_lua = i % 2 == 0;
    const std::string name =
        is_lua ? fmt::format("{}/Steps/Zone{:02}/steps{:04}.lua", folder, i % 37, i)
               : fmt::format("{}/Media/Set{:02}/image{:04}.{}", folder, i % 23, i, (i % 4 == 1) ? "tga" : "blp");
    std::string data = is_lua ? lua_source(rng, i) : binary_data(rng);
    total += data.size();
    add(archive, name, std::move(data), keep);
  }
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
  return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ProgramTimes {
  double unpack;
  double check;
};

ProgramTimes run_program(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  const auto start = std::chrono::steady_clock::now();
  auto files = install::unzip_build(archive, out, install::addon_folders);
  if (!files) throw std::runtime_error(install::zip_error_text(files.error()));
  const double unpack = seconds_since(start);
  auto folders = install::check_build(out, version);
  if (!folders) throw std::runtime_error(install::install_error_text(folders.error()));
  return {unpack, seconds_since(start) - unpack};
}

double run_tools(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  const std::string command =
      fmt::format("unzip -q '{}' -d '{}' && find '{}' -name '*.lua' -print0 | xargs -0 luac5.1 -p", archive.string(),
                  out.string(), out.string());
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("unzip or luac5.1 failed");
  return seconds_since(start);
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) try {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  testing_support::TempDir dir;
  const fs::path archive = dir / "build.zip";
  const std::uint64_t content = make_build(archive);
  std::printf("build: %d files, %.1f MB of content, %.1f MB zip\n", lua_files + other_files + 4, content / 1e6,
              static_cast<double>(fs::file_size(archive)) / 1e6);

  std::vector<double> program;
  std::vector<double> unpack;
  std::vector<double> check;
  std::vector<double> tools;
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
