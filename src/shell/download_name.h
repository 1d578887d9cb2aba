#pragma once

// Where a download from the page is saved: one safe file name in the user's download folder,
// never over a file that is already there.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The longest file name the disk takes, in bytes.
inline constexpr std::size_t max_file_name = 255;

// The suggested name made safe as one file name: "/", "\" and control characters become "_"; a
// name that is empty or starts with "." (".", ".." included) gets "_" in front; the name is cut to
// 255 bytes on a character boundary.
std::string safe_download_name(std::string_view suggested);

// The name with " (n)" before its extension ("a.lua" becomes "a (2).lua"), cut to 255 bytes.
std::string numbered_name(std::string_view name, unsigned n);

// The first free path in `folder` for the suggested name: the safe name, else its numbered forms
// from 2 on. `taken` says whether a path is in use.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view suggested,
                                         const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace shell
