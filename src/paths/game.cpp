#include "paths/game.h"

#include <algorithm>

#include <fmt/format.h>

#include "paths/messages.h"
#include "platform/processes.h"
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

}  // namespace

GameStatus match_game(const std::vector<ProcessInfo>& processes, const std::optional<std::string>& install_folder) {
  std::optional<std::string> folder;
  if (install_folder) {
    folder = fold_path(*install_folder);
    while (!folder->empty() && folder->back() == '/') folder->pop_back();
    // Ending at a separator keeps "World of Warcraft Tools" from counting as inside.
    folder->push_back('/');
  }
  GameStatus status;
  for (const auto& p : processes) {
    std::string name = utf8::lossy(p.name);
    const std::string lower = text::unicode_lower(name);
    bool matches = std::find(std::begin(game_names), std::end(game_names), lower) != std::end(game_names);
    if (!matches && folder && p.exe) {
      const std::string exe = fold_path(*p.exe);
      matches = exe.starts_with(*folder) && exe.ends_with(".exe");
    }
    if (matches) status.names.push_back(std::move(name));
  }
  std::sort(status.names.begin(), status.names.end());
  status.names.erase(std::unique(status.names.begin(), status.names.end()), status.names.end());
  status.running = !status.names.empty();
  return status;
}

GameStatus game_status(const std::optional<std::filesystem::path>& install_folder) {
  std::vector<ProcessInfo> processes;
  for (auto& p : platform::list_processes()) processes.push_back({std::move(p.name), std::move(p.exe)});
  std::optional<std::string> folder;
  if (install_folder) {
    // Resolved like the executables are, so a folder given through a link still compares.
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(*install_folder, ec);
    folder = ec ? install_folder->string() : resolved.string();
  }
  return match_game(processes, folder);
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
