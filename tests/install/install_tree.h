#pragma once

// A game folder with its AddOns folder, a data folder and a scripted game probe, for the swap,
// recovery and backup suites.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "install/backup.h"
#include "install/folders.h"
#include "paths/paths.h"
#include "support/temp_dir.h"

namespace install_testing {

namespace fs = std::filesystem;

struct InstallTree {
  testing_support::TempDir tmp;
  fs::path addons = tmp / "World of Warcraft/_retail_/Interface/AddOns";
  fs::path data = tmp / "data";
  int probe_calls = 0;
  int running_from_call = 0;  // 0: the game never runs
  std::uint64_t keep = 5;

  InstallTree() {
    fs::create_directories(addons);
    fs::create_directories(data);
  }

  paths::InstallContext ctx() {
    return paths::InstallContext{addons, data,
                                 [this] {
                                   ++probe_calls;
                                   paths::GameStatus status;
                                   if (running_from_call != 0 && probe_calls >= running_from_call) {
                                     status.running = true;
                                     status.names = {"Wow.exe"};
                                   }
                                   return status;
                                 },
                                 keep};
  }
};

// A guide folder whose every file depends on the name and the version, so two versions never hash
// alike. An empty version writes a .toc without a version line.
inline void write_guide_folder(const fs::path& parent, const std::string& name, const std::string& version) {
  const fs::path folder = parent / name;
  std::string toc = "## Interface: 110000\n## Title: " + name + "\n";
  if (!version.empty()) toc += "## Version: " + version + "\n";
  testing_support::write_file(folder / (name + ".toc"), toc);
  testing_support::write_file(folder / "Core.lua", "local v = '" + name + " " + version + "'\n");
  testing_support::write_file(folder / "Data" / "Quests.lua", "return { '" + version + "' }\n");
}

inline void write_guide(const fs::path& parent, const std::vector<std::string>& names, const std::string& version) {
  for (const auto& name : names) write_guide_folder(parent, name, version);
}

inline std::vector<std::string> all_folders() { return {install::addon_folders.begin(), install::addon_folders.end()}; }

// Which guide folders a folder holds, and every file's hash below them.
struct Snapshot {
  std::vector<std::string> present;
  install::FileHashes hashes;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const fs::path& addons) {
  Snapshot s;
  for (const auto name : install::addon_folders) {
    if (fs::exists(fs::symlink_status(addons / name))) s.present.emplace_back(name);
  }
  auto hashes = install::hash_folders(addons, all_folders());
  if (hashes) s.hashes = *hashes;
  return s;
}

inline std::size_t entries_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

}  // namespace install_testing
