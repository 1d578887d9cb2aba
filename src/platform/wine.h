#pragma once

// The game runs under Wine on this system, so its Windows paths ("C:\...") live below the Wine
// prefix, where "dosdevices/c:" links to the drive's folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// $WINEPREFIX when it is an absolute path, else <profile>/.wine; nothing without either.
std::optional<fs::path> wine_prefix();

// "X:\a\b" (either slash) as "<prefix>/dosdevices/x:/a/b". "." is dropped and ".." steps up but
// never above the drive, as Windows reads them. Nothing for a path without a drive and root
// (relative, drive-relative "C:a", network "\\server\share").
std::optional<fs::path> windows_to_linux(std::string_view windows_path, const fs::path& prefix);

// True when the text reads as a Windows path: a drive ("X:") or any backslash.
bool looks_like_windows_path(std::string_view text);

// The twelve places the game is usually installed, as Windows texts: drive C, D, then E, each
// with the four usual bases, and "_forever_\Interface\AddOns" below.
std::vector<std::string> install_location_texts();

// The same twelve mapped through the Wine prefix, same order; empty without a prefix.
std::vector<fs::path> install_locations();

}  // namespace platform
