#pragma once

// Every sentence the map-art pack can show. The build checks, the download's and the game's
// sentences it shares with the guide live with the module that owns the failure (archive, net,
// paths).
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
inline constexpr char already_current[] = "{} {} is already installed and matches the website. Nothing was downloaded.";
inline constexpr char download_too_large[] = "download is larger than the manifest says";
inline constexpr char unpacked[] = "Unpacked {} files; .toc version and Lua syntax ok.";
inline constexpr char staging_not_text[] = "cannot install the pack here, the staging folder's path is not valid text: {}";
inline constexpr char installed[] = "Installed {} files and verified every one by hash.";

}  // namespace pack::msg
