/*
 * Turns the Windows paths the game uses into paths below the Wine prefix. wine_prefix picks the
 * prefix from the environment or the profile, and windows_to_linux splits a path after its drive
 * into pieces, folding "." and "..". install_locations maps each fixed install text through that
 * prefix and drops any text that does not map.
 */
#include "platform/wine.h"

#include <cctype>
#include <cstdlib>

#include "platform/folders.h"

namespace platform {
namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_slash(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::optional<fs::path> wine_prefix() {
  const char* value = std::getenv("WINEPREFIX");
  if (value != nullptr && value[0] == '/') return fs::path(value);
  if (auto home = user_profile()) return *home / ".wine";
  return std::nullopt;
}

std::optional<fs::path> windows_to_linux(std::string_view windows_path, const fs::path& prefix) {
  const std::string_view w = windows_path;
  // A bare "C:" passes both checks and maps to the drive's root; "C:a" fails here.
  if (w.size() < 2 || !is_drive_letter(w[0]) || w[1] != ':') return std::nullopt;
  if (w.size() > 2 && !is_slash(w[2])) return std::nullopt;
  std::vector<std::string_view> parts;
  // Scanning from the slash after the drive yields an empty first piece, which the empty check
  // skips.
  std::size_t start = 2;
  while (start < w.size()) {
    std::size_t end = start;
    while (end < w.size() && !is_slash(w[end])) ++end;
    const std::string_view piece = w.substr(start, end - start);
    if (piece == "..") {
      // At the drive's root ".." is dropped: "C:\a\..\..\b" leaves only "b", giving
      // "dosdevices/c:/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  // The link names under dosdevices are lower-case, so "D:\Games" becomes
  // "<prefix>/dosdevices/d:/Games".
  const char drive[] = {static_cast<char>(std::tolower(static_cast<unsigned char>(w[0]))), ':', '\0'};
  fs::path out = prefix / "dosdevices" / drive;
  for (auto part : parts) out /= part;
  return out;
}

bool looks_like_windows_path(std::string_view text) {
  if (text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':') return true;
  return text.find('\\') != std::string_view::npos;
}

std::vector<std::string> install_location_texts() {
  static const char* const bases[] = {"Program Files (x86)\\World of Warcraft", "Program Files\\World of Warcraft",
                                      "World of Warcraft", "Games\\World of Warcraft"};
  std::vector<std::string> out;
  for (char drive : {'C', 'D', 'E'}) {
    for (const char* base : bases) {
      out.push_back(std::string(1, drive) + ":\\" + base + "\\_forever_\\Interface\\AddOns");
    }
  }
  return out;
}

std::vector<fs::path> install_locations() {
  std::vector<fs::path> out;
  const auto prefix = wine_prefix();
  // Without a prefix nothing can be mapped, so the list is empty.
  if (!prefix) return out;
  for (const auto& text : install_location_texts()) {
    if (auto mapped = windows_to_linux(text, *prefix)) out.push_back(std::move(*mapped));
  }
  return out;
}

}  // namespace platform
