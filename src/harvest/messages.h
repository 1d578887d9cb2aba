#pragma once

// The sentences a harvest fails with, and the fixed texts of its report.

namespace harvest::msg {

inline constexpr char no_game_folder[] = "cannot work out the game folder from AddOns";
inline constexpr char no_wtf[] = "WTF folder not found next to Interface: {}";
inline constexpr char inside_game[] = "the harvest folder must be outside the game folder";
inline constexpr char nothing_to_copy[] = "No DuvuredErovo/BugGrabber/BugSack SavedVariables found under {}";
// A zip writer failure: what failed and the writer's own message.
inline constexpr char zip_failed[] = "{}: {}";

}  // namespace harvest::msg
