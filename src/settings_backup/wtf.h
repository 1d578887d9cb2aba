#pragma once

// The game's WTF folder as the settings backup sees it: folder listings in a fixed order, the
// tree of accounts, realms and characters, the name rules, the interface file tables and the
// backup folders. Nothing here writes or fails.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "util/error.h"

namespace settings_backup {

namespace fs = std::filesystem;

inline constexpr char backup_folder_name[] = "DuvuredErovo-settings";

inline constexpr std::array<std::string_view, 4> account_ui_files{"bindings-cache.wtf", "config-cache.wtf",
                                                                  "macros-cache.txt", "edit-mode-cache-account.txt"};
inline constexpr std::array<std::string_view, 6> character_ui_files{
    "bindings-cache.wtf", "config-cache.wtf", "macros-cache.txt", "layout-local.txt", "chat-cache.txt",
    "edit-mode-cache-character.txt"};

// One listed entry: its name as text (invalid UTF-8 replaced) and its path as the system gave it.
struct Listed {
  std::string name;
  fs::path path;
};
using Listing = std::vector<Listed>;

// Sub-folders (not links), and plain files (not links, not folders), sorted by the names' bytes.
// A folder that cannot be read lists nothing; an entry that cannot be read is skipped.
Listing sorted_subfolders(const fs::path& folder);
Listing sorted_files(const fs::path& folder);

using Realm = std::pair<std::string, std::vector<std::string>>;
using Account = std::pair<std::string, std::vector<Realm>>;
using WtfTree = std::vector<Account>;

// The accounts of WTF/Account with their realms (the account's "SavedVariables" folder left out)
// and characters, all in listing order.
WtfTree scan_wtf_tree(const fs::path& wtf);

// One path component: not empty, not "." or "..", no '/', '\', ':' and no NUL.
bool is_plain_name(std::string_view name);

// The guide's own SavedVariables file: lower-cased (full Unicode), starts with the guide's folder
// name and ends with ".lua".
bool is_zozir_saved_variables(std::string_view file_name);

// Table membership as found on disk: the same length in bytes, ASCII letters folded. (Verifying a
// backup compares the fully lower-cased name with the rows instead.)
bool is_account_ui_file(std::string_view file_name);
bool is_character_ui_file(std::string_view file_name);

// "<profile>/Documents/DuvuredErovo-settings" (the private temporary folder without a profile).
fs::path local_backup_folder();

// "<OneDrive>/DuvuredErovo-settings" for the first of $OneDrive, $OneDriveConsumer and
// <profile>/OneDrive that is an existing folder; nothing when none is.
std::optional<fs::path> onedrive_backup_folder();

// The WTF folder beside the configured or detected AddOns folder's game folder (not tested for
// existence), or the AddOns lookup's text, or "cannot find the WTF folder".
std::expected<fs::path, Error> resolve_wtf(const settings::Settings& s);

}  // namespace settings_backup
