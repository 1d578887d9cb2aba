#pragma once

// The shared game tree, plus guide folders and snapshots of them, for the swap, recovery and
// backup suites.

#include <filesystem>
#include <string>
#include <vector>

#include "install/backup.h"
#include "install/folders.h"
#include "support/crash_points.h"
#include "support/game_tree.h"
#include "support/temp_dir.h"

namespace install_testing {

namespace fs = std::filesystem;
using testing_support::entries_in;

using InstallTree = testing_support::GameTree;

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

}  // namespace install_testing
