/*
 * Writes a repeatable zip build for the benchmarks: one .toc per addon folder, then 3,000 files
 * spread round-robin over the folders, with even indexes as Lua step scripts and odd ones as
 * binary media. One SplitMix state, seeded by the caller, feeds both content generators in file
 * order, so the same seed and size give the same bytes. Every buffer handed to libzip is kept
 * alive in a vector until zip_close.
 */
#include "generated_build.h"

#include <zip.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "paths/folders.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int lua_files = 1500;
constexpr int other_files = 1500;

// Fixed-seed generator: the builds are the same on every run.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

std::string lua_source(SplitMix& rng, int file, std::size_t file_size) {
  static const char* const verbs[] = {"Accept", "Turn in", "Kill", "Collect", "Talk to", "Fly to", "Loot", "Use"};
  std::string out = fmt::format("local _, ns = ...\nns.steps = ns.steps or {{}}\n-- file {}\n", file);
  // Stops at the first line that reaches file_size, so a file overshoots by up to one line. Each
  // line draws one number and slices it into fields: for example, r % 8 picks the verb and (r >>
  // 32) % 100 the whole part of x.
  for (int step = 0; out.size() < file_size; ++step) {
    const std::uint64_t r = rng.next();
    out += fmt::format("ns.steps[#ns.steps + 1] = {{ id = {}, text = \"{} quest {}\", x = {}.{}, y = {}.{}, "
                       "done = {}, note = [[step {} of file {}]] }}\n",
                       r % 100000, verbs[r % 8], (r >> 8) % 5000, (r >> 32) % 100, (r >> 40) % 10, (r >> 44) % 100,
                       (r >> 52) % 10, (r & 1) ? "true" : "false", step, file);
  }
  return out;
}

std::string binary_data(SplitMix& rng, std::size_t file_size) {
  std::string out(file_size, '\0');
  // Half noise, half runs, like texture data: compresses somewhat, not entirely.
  for (std::size_t i = 0; i < out.size(); i += 8) {
    const std::uint64_t r = rng.next();
    for (std::size_t k = 0; k < 8 && i + k < out.size(); ++k) {
      // Alternates 512-byte blocks: every byte of block 0 is 0, block 1 is random, every byte of
      // block 2 is 2, and so on.
      out[i + k] = (i / 512) % 2 ? static_cast<char>(r >> (8 * k)) : static_cast<char>(i / 512);
    }
  }
  return out;
}

void add(zip_t* archive, const std::string& name, std::string data, std::vector<std::string>& keep) {
  // libzip reads a buffer source only when the archive is closed, so the bytes must outlive this
  // call; keep holds them.
  keep.push_back(std::move(data));
  const std::string& bytes = keep.back();
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // On a failed add libzip has not taken the source, so it is freed here.
    zip_source_free(source);
    throw std::runtime_error(zip_strerror(archive));
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
  zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, (1 << 5) | 1, 0);  // 1980-01-01 00:00
}

}  // namespace

std::uint64_t make_build(const fs::path& file, const char* version, std::uint64_t seed, std::size_t file_bytes) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create the archive");
  SplitMix rng{seed};
  std::vector<std::string> keep;
  // Reserved up front so the vector does not reallocate while libzip holds pointers into its
  // strings.
  keep.reserve(lua_files + other_files + 8);
  std::uint64_t total = 0;
  for (const auto folder : paths::addon_folders) {
    add(archive, fmt::format("{}/{}.toc", folder, folder),
        fmt::format("## Interface: 11500\n## Title: {}\n## Version: {}\n", folder, version), keep);
  }
  for (int i = 0; i < lua_files + other_files; ++i) {
    const auto folder = paths::addon_folders[static_cast<std::size_t>(i) % paths::addon_folders.size()];
    const bool is_lua = i % 2 == 0;
    const std::string name =
        is_lua ? fmt::format("{}/Steps/Zone{:02}/steps{:04}.lua", folder, i % 37, i)
               : fmt::format("{}/Media/Set{:02}/image{:04}.{}", folder, i % 23, i, (i % 4 == 1) ? "tga" : "blp");
    std::string data = is_lua ? lua_source(rng, i, file_bytes) : binary_data(rng, file_bytes);
    // Only step and media content is counted; the .toc files are left out of the returned total.
    total += data.size();
    add(archive, name, std::move(data), keep);
  }
  if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
  return total;
}

}  // namespace bench
