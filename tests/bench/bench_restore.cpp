// A settings restore and its undo, end to end: a backup of the settings backup benchmark's
// generated WTF folder (2,041 files, about 50 MB) restored onto a WTF folder where every file
// differs, then undone, against `cp -r` of the same files followed by `sync`, both into a fresh
// folder and over a tree where every file differs (the restore's own job: every old file is let
// go). Prints the medians and the ratios (at most 1.5 meets the goal), once with the real game
// check before every write and once with a check that costs nothing, which shows the file work
// alone, and what each check adds. The real check's answer is ignored: test runs on the same
// machine start programs named Wow.exe of their own.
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

#include "generated_wtf.h"
#include "paths/game.h"
#include "settings_backup/create.h"
#include "settings_backup/plan.h"
#include "settings_backup/restore.h"
#include "settings_backup/suggest.h"
#include "settings_backup/wtf.h"
#include "support/temp_dir.h"
#include "timing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;
using Clock = std::chrono::steady_clock;
using bench::median;
using bench::seconds_since;

// Makes every file of the tree differ from its backup.
void change_every_file(const fs::path& wtf) {
  for (const auto& entry : fs::recursive_directory_iterator(wtf)) {
    if (!entry.is_regular_file()) continue;
    std::FILE* f = std::fopen(entry.path().c_str(), "ab");
    if (f == nullptr) throw std::runtime_error("cannot change " + entry.path().string());
    std::fputs("\nSET uiScale \"0.5\"\n", f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  testing_support::TempDir tmp;
  const fs::path game = tmp / "Games" / "World of Warcraft" / "_retail_";
  const fs::path wtf = game / "WTF";
  write_file(game / "Interface" / "AddOns" / "DuvuredErovo" / "DuvuredErovo.toc", "## Version: 3.2.1\n");
  generated_wtf::make_tree(wtf);
  auto made = settings_backup::create_settings_backup(game / "Interface" / "AddOns", tmp / "backups", true, std::nullopt);
  if (!made) throw std::runtime_error(made.error().text);
  change_every_file(wtf);

  auto contents = settings_backup::read_settings_backup(made->zip);
  if (!contents) throw std::runtime_error(contents.error().text);
  // The same files as a plain tree, for the tools.
  for (const auto& [name, bytes] : contents->files) write_file(tmp / "plain" / name, bytes);

  // Every account and character back to itself. (The suggestion would send characters of equal
  // realm and name in different accounts to the first account's, which a real realm cannot hold.)
  settings_backup::Mapping same;
  for (const auto& a : contents->manifest.accounts) same.accounts[a] = a;
  for (const auto& c : contents->manifest.characters) {
    const std::string key = settings_backup::character_key(c.account, c.realm, c.character);
    same.characters[key] = key;
  }
  // Made once, as the restore command makes it.
  const auto probe = paths::game_probe_for(settings_backup::install_root_of(wtf));
  int checks = 0;
  const settings_backup::GameProbe real_check = [&] {
    ++checks;
    (void)probe();
    return paths::GameStatus{};
  };
  const settings_backup::GameProbe free_check = [] { return paths::GameStatus{}; };

  std::vector<double> restore, undo, free_restore, free_undo, tools, tools_over;
  const auto shell = [](const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  };
  std::size_t written = 0;
  int checks_per_restore = 0;
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool real = round % 2 == 0;
    settings_backup::RestorePlace place{wtf, tmp / "data", real ? real_check : free_check};
    // Earlier rounds' writes are not this round's to flush.
    shell("sync");
    checks = 0;
    auto start = Clock::now();
    auto done = settings_backup::restore_settings(place, made->zip.string(), same, true);
    if (real) checks_per_restore = checks;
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
  std::printf("game checks per restore: %d, each %.3f ms over the files alone\n", checks_per_restore,
              checks_per_restore > 0 ? (median(restore) - median(free_restore)) * 1e3 / checks_per_restore : 0.0);
  return 0;
}
