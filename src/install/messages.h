#pragma once

// Every sentence the install road can show.
namespace install::msg {

inline constexpr char zip_unreadable[] = "the zip could not be read: {}";
inline constexpr char zip_unsafe_path[] = "unsafe path in the zip: {}";
inline constexpr char zip_unexpected_folder[] = "unexpected folder in the zip: {}";
inline constexpr char zip_type_not_allowed[] = "file type not allowed: {}";
inline constexpr char zip_too_large[] = "the zip is too large or has too many files";

inline constexpr char game_running[] =
    "World of Warcraft is running ({}). Close the game yourself, then try again. The Manager never closes it.";
inline constexpr char download_mismatch[] = "the download does not match the manifest: {}";
inline constexpr char build_check[] = "the build failed a check: {}";
inline constexpr char file_error[] = "file error: {}";

}  // namespace install::msg
