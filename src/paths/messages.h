#pragma once

// Every sentence about where the program works, the running game and the operation lock.
namespace paths::msg {

inline constexpr char game_running[] =
    "World of Warcraft is running ({}). Close the game yourself, then try again. The Manager never closes it.";
// Before an update or a pack install has touched anything.
inline constexpr char game_running_untouched[] = "World of Warcraft is running ({}). Nothing was changed.";
inline constexpr char addons_missing[] = "AddOns folder not found: {}";

}  // namespace paths::msg
