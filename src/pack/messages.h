#pragma once

// Every sentence the map-art pack can show.
namespace pack::msg {

// State and verification.
inline constexpr char not_by_manager[] = "not installed by the Manager";
inline constexpr char toc_says_expected[] = "{}.toc says {}, expected {}";
inline constexpr char files_found[] = "{} files found, {} expected";
inline constexpr char nothing_to_verify[] =
    "this pack was not installed by the Manager, so there is nothing to verify against";
inline constexpr char not_installed[] = "{} is not installed";
inline constexpr char missing[] = "missing: {}";
inline constexpr char changed[] = "changed: {}";
inline constexpr char extra_file[] = "extra file: {}";

// Journal and swap.
inline constexpr char recovered[] = "A map art install from {} did not finish; the previous folder was put back.";
inline constexpr char tree_mismatch[] = "the installed files do not match the download";

// Install.
inline constexpr char busy[] = "an update is already running";
inline constexpr char game_running[] = "World of Warcraft is running ({}). Nothing was changed.";
inline constexpr char already_current[] = "{} {} is already installed and matches the website. Nothing was downloaded.";
inline constexpr char download_failed[] = "download failed: {}";
inline constexpr char download_status[] = "download failed ({})";
inline constexpr char download_too_large[] = "download is larger than the manifest says";
inline constexpr char download_ok[] = "Download matches the manifest ({} bytes, SHA-256 ok).";
inline constexpr char addons_missing[] = "AddOns folder not found: {}";
inline constexpr char toc_missing[] = "{} has no {}.toc";
inline constexpr char toc_mismatch[] = "{}.toc says {}, the manifest says {}";
inline constexpr char lua_failures[] = "{} Lua file(s) do not parse; first: {}: {}";
inline constexpr char unpacked[] = "Unpacked {} files; .toc version and Lua syntax ok.";
inline constexpr char staging_not_text[] = "cannot install the pack here, the staging folder's path is not valid text: {}";
inline constexpr char installed[] = "Installed {} files and verified every one by hash.";

}  // namespace pack::msg
