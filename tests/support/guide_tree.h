#pragma once

// The shared game tree, plus guide folders and snapshots of them, for the swap, recovery and
// backup suites. Header-only: it needs the fsx and paths libraries, which only those suites link.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fsx/fsx.h"
#include "paths/folders.h"
#include "support/crash_points.h"
#include "support/game_tree.h"
#include "support/temp_dir.h"

namespace guide_testing {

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

inline std::vector<std::string> all_folders() { return {paths::addon_folders.begin(), paths::addon_folders.end()}; }

// Which guide folders a folder holds, and every file's hash below them ("<folder>/<path>").
struct Snapshot {
  std::vector<std::string> present;
  std::map<std::string, std::string> hashes;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const fs::path& addons) {
  Snapshot s;
  for (const auto name : paths::addon_folders) {
    if (fs::exists(fs::symlink_status(addons / name))) s.present.emplace_back(name);
  }
  for (const auto& name : all_folders()) {
    auto files = fsx::list_tree(addons / name);
    if (!files) continue;
    for (const auto& relative : *files) {
      auto digest = fsx::sha256_file(addons / name / relative);
      if (digest) s.hashes[name + "/" + relative] = *digest;
    }
  }
  return s;
}

}  // namespace guide_testing
