#pragma once

// Where the program works: its data folder, the game's Interface/AddOns folder and WTF folder,
// the context install-side work runs in, and the installed guide's version.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/game.h"
#include "settings/settings.h"
#include "util/error.h"

namespace paths {

namespace fs = std::filesystem;

inline constexpr char data_folder_name[] = "RevodizUriveZizivar";
inline constexpr char guide_folder[] = "DuvuredErovo";
// Inside the data folder: the downloaded archives of the guide and the packs.
inline constexpr char downloads_folder[] = "downloads";
// Shown by the page as the usual place of the AddOns folder.
inline constexpr char default_addons[] = "C:\\Program Files (x86)\\World of Warcraft\\_forever_\\Interface\\AddOns";

using GameProbe = std::function<GameStatus()>;

struct InstallContext {
  fs::path addons_dir;
  fs::path data_dir;
  GameProbe game_probe;
  std::uint64_t keep_backups = 5;
};

// The program's data folder; never fails and creates nothing.
fs::path data_dir();

// The configured folder when it is an existing folder, else the first existing install location.
std::optional<fs::path> detect_addons(const std::optional<std::string>& configured);

// detect_addons, or "AddOns folder not found. Choose it on the Install tab.".
std::expected<fs::path, Error> resolve_addons(const settings::Settings& s);

std::expected<InstallContext, Error> install_context(const settings::Settings& s);

// The AddOns folder's grandparent, by components (a trailing separator does not count).
std::optional<fs::path> game_folder_from_addons(const fs::path& addons);
std::optional<fs::path> wtf_dir(const fs::path& addons);

// The version line of "<folder name>.toc" inside the folder, or nothing.
std::optional<std::string> toc_version(const fs::path& folder);

// True when every listed folder below the root has a .toc whose version is exactly `version`.
bool toc_versions_match(const fs::path& root, const std::vector<std::string>& folders, std::string_view version);
std::optional<std::string> installed_addon_version(const fs::path& addons);

}  // namespace paths
