#pragma once

// The shared game tree with a pack folder in it, plus pack folders and pack archives whose every
// file depends on the version.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "support/crash_points.h"
#include "support/game_tree.h"
#include "support/release_site.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace pack_testing {

namespace fs = std::filesystem;
using testing_support::entries_in;

inline constexpr char folder_name[] = "VivivadEzudu_Vodi";

// The game tree with the pack's folder inside its AddOns folder.
struct PackTree : testing_support::GameTree {
  fs::path folder = addons / folder_name;
};

// The files of a pack folder at a version, relative to the pack folder. An empty version gives a
// .toc without a version line.
inline std::map<std::string, std::string> pack_files(const std::string& version) {
  std::string toc = "## Interface: 110000\n## Title: Map art\n";
  if (!version.empty()) toc += "## Version: " + version + "\n";
  return {{std::string(folder_name) + ".toc", toc},
          {"Maps.lua", "local maps = { version = '" + version + "' }\n"},
          {"art/Elwynn.tga", "TGA elwynn " + version},
          {"art/Durotar.tga", "TGA durotar " + version + std::string(60'000, 'p')}};
}

inline void write_pack_folder(const fs::path& folder, const std::string& version) {
  for (const auto& [name, data] : pack_files(version)) testing_support::write_file(folder / name, data);
}

inline std::string pack_zip(const std::map<std::string, std::string>& files) {
  std::vector<testing_support::ZipEntry> entries;
  for (const auto& [name, data] : files) entries.push_back({std::string(folder_name) + "/" + name, data});
  return testing_support::build_zip(entries).bytes;
}

inline std::string pack_zip(const std::string& version) { return pack_zip(pack_files(version)); }

// The manifest's entry for an archive, as the website would publish it.
inline manifest::PackEntry pack_entry(const std::string& version, const std::string& archive) {
  manifest::PackEntry p;
  p.id = "maps";
  p.name = "Map art";
  p.version = version;
  p.folder = folder_name;
  p.file = {"maps-" + version + ".zip", "/manager/files/0-maps-" + version + ".zip", archive.size(),
            testing_support::sha256_hex(archive)};
  return p;
}

// Every file below a folder with its contents, for comparing whole folders.
inline std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(folder, ec)) return out;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out[fs::relative(it->path(), folder).generic_string()] = testing_support::read_file(it->path());
  }
  return out;
}

}  // namespace pack_testing
