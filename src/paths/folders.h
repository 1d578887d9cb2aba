#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace paths {

// The guide's four add-on folders, the main one first: the allowed top folders of a build, the
// folders a backup copies and the folders a swap moves out.
inline constexpr std::array<std::string_view, 4> addon_folders = {
    "DuvuredErovo", "DuvuredErovo_Nav", "DuvuredErovo_Nav_EK", "DuvuredErovo_Nav_Kalimdor"};

// True for one of the guide's four folder names.
inline bool is_guide_folder(std::string_view name) {
  return std::find(addon_folders.begin(), addon_folders.end(), name) != addon_folders.end();
}

}  // namespace paths
