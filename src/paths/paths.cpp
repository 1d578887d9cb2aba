/*
 * Locates the program's data folder and the AddOns folder, and builds the InstallContext that
 * install work runs in. The AddOns folder is the configured one when it exists, else the first
 * existing platform install location; its grandparent is the game folder, whose parent feeds the
 * game-running probe.
 */
#include "paths/paths.h"

#include "paths/messages.h"
#include "platform/folders.h"
#include "platform/wine.h"
#include "util/path_parts.h"

namespace paths {
namespace {

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // follows links
}

}  // namespace

fs::path data_dir() {
  auto base = platform::local_app_data();
  // Without a per-user data base the private temporary folder is used, so a path is always
  // returned.
  return (base ? *base : platform::private_temp_folder()) / data_folder_name;
}

std::optional<fs::path> detect_addons(const std::optional<std::string>& configured) {
  if (configured && !configured->empty()) {
    // A configured path that cannot be parsed or is not a folder is ignored, and detection falls
    // through to the platform locations.
    if (auto path = path_parts::from_text(*configured); path && is_folder(*path)) return *path;
  }
  for (const auto& candidate : platform::install_locations()) {
    if (is_folder(candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<fs::path, Error> resolve_addons(const settings::Settings& s) {
  auto found = detect_addons(s.addons_path);
  if (!found) return std::unexpected(Error{msg::addons_not_found});
  return *found;
}

std::optional<fs::path> game_folder_from_addons(const fs::path& addons) { return path_parts::grandparent(addons); }

std::optional<fs::path> wtf_dir(const fs::path& addons) {
  auto game = game_folder_from_addons(addons);
  if (!game) return std::nullopt;
  return *game / "WTF";
}

std::expected<InstallContext, Error> install_context(const settings::Settings& s) {
  auto addons = resolve_addons(s);
  if (!addons) return std::unexpected(addons.error());
  std::optional<fs::path> install_folder;
  // e.g. .../World of Warcraft/_classic_/Interface/AddOns gives game folder .../_classic_ and
  // install folder .../World of Warcraft; without a grandparent the probe matches by process name
  // alone.
  if (auto game = game_folder_from_addons(*addons)) install_folder = path_parts::parent(*game);
  InstallContext context;
  // The swap's place checks and its journal see the folder without "." elements or a trailing
  // separator, so ".../AddOns/." installs like ".../AddOns"; the stored text stays as typed.
  context.addons_dir = path_parts::without_dots(*addons);
  context.data_dir = data_dir();
  context.game_probe = game_probe_for(install_folder);
  context.keep_backups = s.keep_backups;
  return context;
}

}  // namespace paths
