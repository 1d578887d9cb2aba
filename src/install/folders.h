#pragma once

#include <array>
#include <string_view>

namespace install {

// The guide's four add-on folders, the main one first: the allowed top folders of a build, the
// folders a backup copies and the folders a swap moves out.
inline constexpr std::array<std::string_view, 4> addon_folders = {
    "DuvuredErovo", "DuvuredErovo_Nav", "DuvuredErovo_Nav_EK", "DuvuredErovo_Nav_Kalimdor"};

}  // namespace install
