#include "paths/game.h"

#include <algorithm>

#include <fmt/format.h>

#include "paths/messages.h"
#include "util/text.h"
#include "util/utf8.h"

namespace paths {
namespace {

constexpr std::string_view game_names[] = {"wow.exe", "wowclassic.exe", "wowt.exe",
                                           "wowb.exe", "wow-64.exe", "wowclassict.exe"};

// Lower-cased, with backslashes as slashes, so Windows and Linux spellings compare alike.
std::string fold_path(std::string_view path) {
  std::string out = text::unicode_lower(utf8::lossy(path));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string folder_key(std::string_view folder) {
  std::string out = fold_path(folder);
  while (!out.empty() && out.back() == '/') out.pop_back();
  // Ending at a separator keeps "World of Warcraft Tools" from counting as inside.
  out.push_back('/');
  return out;
}

// The names compared with ASCII letters folded give the answer of a full Unicode lower-casing: the
// only letter outside ASCII that lower-cases to an ASCII one is U+212A KELVIN SIGN ("k"), which
// none of the names holds, and a name with any other byte outside ASCII can never equal one.
bool is_game_name(std::string_view name) {
  return std::any_of(std::begin(game_names), std::end(game_names),
                     [&](std::string_view game) { return text::ascii_iequals(name, game); });
}

// Whether the ending is ".exe" is settled on the bytes for the same reason, so only an executable
// that ends so is lower-cased in full for the comparison with the folder.
bool lies_below(std::string_view exe, const std::string& folder) {
  if (exe.size() < 4 || !text::ascii_iequals(exe.substr(exe.size() - 4), ".exe")) return false;
  return fold_path(exe).starts_with(folder);
}

void sort_names(GameStatus& status) {
  std::sort(status.names.begin(), status.names.end());
  status.names.erase(std::unique(status.names.begin(), status.names.end()), status.names.end());
  status.running = !status.names.empty();
}

}  // namespace

GameStatus match_game(const std::vector<ProcessInfo>& processes, const std::optional<std::string>& install_folder) {
  std::optional<std::string> folder;
  if (install_folder) folder = folder_key(*install_folder);
  GameStatus status;
  for (const auto& p : processes) {
    if (is_game_name(p.name) || (folder && p.exe && lies_below(*p.exe, *folder))) {
      status.names.push_back(utf8::lossy(p.name));
    }
  }
  sort_names(status);
  return status;
}

GameRoot game_root(const std::optional<std::filesystem::path>& install_folder) {
  if (!install_folder) return {};
  // Resolved like the executables are, so a folder given through a link still compares.
  std::error_code ec;
  const auto resolved = std::filesystem::weakly_canonical(*install_folder, ec);
  return {folder_key(ec ? install_folder->string() : resolved.string())};
}

GameStatus game_status_for(const GameRoot& root, platform::ProcReader& reader) {
  GameStatus status;
  platform::for_each_process(
      [&](platform::ListedProcess& p) {
        // The executable costs further reads, so it is asked for only when it can still decide.
        if (is_game_name(p.name()) || (root.folded && p.exe() && lies_below(*p.exe(), *root.folded))) {
          status.names.push_back(utf8::lossy(p.name()));
        }
      },
      reader);
  sort_names(status);
  return status;
}

GameStatus game_status(const std::optional<std::filesystem::path>& install_folder) {
  return game_status_for(game_root(install_folder));
}

std::function<GameStatus()> game_probe_for(const std::optional<std::filesystem::path>& install_folder) {
  return [root = game_root(install_folder)] { return game_status_for(root); };
}

std::string running_names(const GameStatus& status) {
  std::string joined;
  for (const auto& name : status.names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::expected<void, Error> ensure_game_closed(const std::function<GameStatus()>& probe) {
  const GameStatus status = probe();
  if (!status.running) return {};
  return std::unexpected(Error{fmt::format(msg::game_running, running_names(status))});
}

}  // namespace paths
