/*
 * Fixed English texts for the guide update, the update check and the guide download. Each {} is a
 * slot for a value that is filled in where the text is used. Each text is a constant array, so it
 * lives for the whole run.
 */
#pragma once

// Sentences of the guide update, the update check and the guide download.
namespace install::update_msg {

inline constexpr char game_running_untouched[] = "World of Warcraft is running ({}). Nothing was changed.";
inline constexpr char addons_missing[] = "AddOns folder not found: {}";
inline constexpr char not_verified[] = "the installed files did not verify; the previous build was restored";

inline constexpr char download_failed[] = "download failed: {}";
inline constexpr char download_status[] = "download failed ({})";
// This is refused before any download starts. The slot shows the name exactly as the manifest gave
// it.
inline constexpr char download_name[] =
    "the release manifest names the download \"{}\", which is not a plain file name; nothing was downloaded";

// The step texts each describe one finished stage: download, unpack, backup, install.
inline constexpr char step_download_ok[] = "Download matches the manifest ({} bytes, SHA-256 ok).";
inline constexpr char step_unpacked[] = "Unpacked {} files; folders {}; .toc versions and Lua syntax ok.";
inline constexpr char step_backed_up[] = "Backed up {} files to {}.";
inline constexpr char step_installed[] = "Installed {} and verified {} files.";

inline constexpr char sharing_not_built[] = "sharing learning data is not built into this version of the Manager yet";

}  // namespace install::update_msg
