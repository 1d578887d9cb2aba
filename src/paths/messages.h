#pragma once

// Every sentence about where the program works, the running game and the operation lock.
namespace paths::msg {

inline constexpr char game_running[] =
    "World of Warcraft is running ({}). Close the game yourself, then try again. The Manager never closes it.";
// Before an update or a pack install has touched anything.
inline constexpr char game_running_untouched[] = "World of Warcraft is running ({}). Nothing was changed.";
inline constexpr char addons_missing[] = "AddOns folder not found: {}";
inline constexpr char addons_not_found[] = "AddOns folder not found. Choose it on the Install tab.";
// The operation lock is held.
inline constexpr char busy[] = "an update is already running";

}  // namespace paths::msg
