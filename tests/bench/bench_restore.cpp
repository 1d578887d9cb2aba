// A settings restore and its undo, end to end: a backup of about 2,000 files (the guide's
// SavedVariables and every interface file of one account with 285 characters, and Config.wtf)
// restored onto a WTF folder where every file differs, then undone, against `cp -r` of the same
// files followed by `sync`, both into a fresh folder and over a tree where every file differs (the
// restore's own job: every old file is let go). Prints the medians and the ratios (at most 1.5
// meets the goal), once with the real game check before every write and once with a check that
// costs nothing, which shows the file work alone. The real check's answer is ignored: test runs on the same machine
// start programs named Wow.exe of their own.
//
//   bench_restore [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "paths/game.h"
#include "settings_backup/create.h"
#include "settings_backup/plan.h"
#include "settings_backup/restore.h"
#include "settings_backup/wtf.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;
using Clock = std::chrono::steady_clock;

constexpr int realms = 5;
constexpr int characters_per_realm = 57;

// Text of roughly `size` bytes that differs with `seed`.
std::string content(std::size_t size, unsigned seed) {
  std::string out;
  out.reserve(size + 64);
  unsigned x = seed * 2654435761u + 1;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += fmt::format("[\"key{}\"] = {},\n", x % 100000, x >> 8);
  }
  return out;
}

// Every file of the tree, written with contents that depend on `generation`.
void write_tree(const fs::path& wtf, unsigned generation) {
  unsigned n = 0;
  auto file = [&](const fs::path& p) {
    ++n;
    write_file(p, content(2048 + (n * 977) % 14336, n + generation * 7919));
  };
  const fs::path account = wtf / "Account" / "BENCH";
  file(account / "SavedVariables" / "DuvuredErovo.lua");
  for (auto name : settings_backup::account_ui_files) file(account / std::string(name));
  for (int r = 0; r < realms; ++r) {
    for (int c = 0; c < characters_per_realm; ++c) {
      const fs::path character = account / fmt::format("Realm{}", r) / fmt::format("Hero{}", c);
      file(character / "SavedVariables" / "DuvuredErovo.lua");
      for (auto name : settings_backup::character_ui_files) file(character / std::string(name));
    }
  }
  write_file(wtf / "Config.wtf", fmt::format("SET uiScale \"0.{}\"\nSET gxWindow \"1\"\n", generation % 10));
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::TempDir tmp;
  const fs::path game = tmp / "Games" / "World of Warcraft" / "_retail_";
  const fs::path wtf = game / "WTF";
  write_file(game / "Interface" / "AddOns" / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 3.2.1\n");
  write_tree(wtf, 1);
  auto made = settings_backup::create_settings_backup(game / "Interface" / "AddOns", tmp / "backups", true, std::nullopt);
  if (!made) throw std::runtime_error(made.error().text);
  write_tree(wtf, 2);

  auto contents = settings_backup::read_settings_backup(made->zip);
  if (!contents) throw std::runtime_error(contents.error().text);
  // The same files as a plain tree, for the tools.
  for (const auto& [name, bytes] : contents->files) write_file(tmp / "plain" / name, bytes);

  auto opened = settings_backup::open_backup(made->zip, wtf);
  if (!opened) throw std::runtime_error(opened.error().text);
  const auto root = settings_backup::install_root_of(wtf);
  const settings_backup::GameProbe real_check = [root] {
    (void)paths::game_status(root);
    return paths::GameStatus{};
  };
  const settings_backup::GameProbe free_check = [] { return paths::GameStatus{}; };

  std::vector<double> restore, undo, free_restore, free_undo, tools, tools_over;
  const auto shell = [](const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  };
  std::size_t written = 0;
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool real = round % 2 == 0;
    settings_backup::RestorePlace place{wtf, tmp / "data", real ? real_check : free_check};
    // Earlier rounds' writes are not this round's to flush.
    shell("sync");
    auto start = Clock::now();
    auto done = settings_backup::restore_settings(place, made->zip.string(), opened->suggested, true);
    (real ? restore : free_restore).push_back(seconds_since(start));
    if (!done) throw std::runtime_error(done.error().text);
    written = done->written.size();

    start = Clock::now();
    auto undone = settings_backup::undo_settings(place, done->undo_id);
    (real ? undo : free_undo).push_back(seconds_since(start));
    if (!undone) throw std::runtime_error(undone.error().text);

    fs::remove_all(tmp / "copy");
    shell("sync");
    start = Clock::now();
    shell(fmt::format("cp -r '{}' '{}' && sync", (tmp / "plain").string(), (tmp / "copy").string()));
    tools.push_back(seconds_since(start));

    // The same files over a tree where each differs.
    for (const auto& [name, bytes] : contents->files) write_file(tmp / "copy" / name, bytes + "changed");
    shell("sync");
    start = Clock::now();
    shell(fmt::format("cp -r '{}/.' '{}' && sync", (tmp / "plain").string(), (tmp / "copy").string()));
    tools_over.push_back(seconds_since(start));
  }
  const double t = median(tools);
  std::printf("files written per restore: %zu of %zu\n", written, contents->files.size());
  std::printf("cp -r + sync: %.3f s into a fresh folder, %.3f s over the differing files\n", t, median(tools_over));
  const double over = median(tools_over);
  const auto line = [&](const char* what, double seconds) {
    std::printf("%-36s %7.3f s  ratio %5.2f to the fresh copy, %5.2f to the copy over (goal: at most 1.5)\n", what,
                seconds, seconds / t, seconds / over);
  };
  line("restore, game check before each write", median(restore));
  line("undo", median(undo));
  line("restore, files alone", median(free_restore));
  line("undo, files alone", median(free_undo));
  return 0;
}
