/*
 * Lists folders in a fixed byte order, builds the account, realm and character tree from those
 * listings, and holds the name tests and backup folder lookups. list_folder is the single listing
 * routine: sorted_subfolders and sorted_files both call it, and scan_wtf_tree nests three levels
 * of sorted_subfolders under WTF/Account. Errors never surface: a folder or entry that cannot be
 * read just drops out of the listing.
 */
#include "settings_backup/wtf.h"

#include <algorithm>
#include <system_error>

#include "paths/paths.h"
#include "platform/folders.h"
#include "settings_backup/messages.h"
#include "util/text.h"
#include "util/utf8.h"

namespace settings_backup {
namespace {

enum class Want { folders, files };

Listing list_folder(const fs::path& folder, Want want) {
  Listing out;
  std::error_code ec;
  // The error-code overload does not throw; if the folder cannot be opened, ec is set and the loop
  // below never runs, giving an empty listing.
  fs::directory_iterator it(folder, ec);
  // An error while advancing ends the loop and keeps the entries already collected.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The type the listing reports, links not followed.
    const auto status = it->symlink_status(type_ec);
    // Links are skipped whatever they point to, so no listed entry is a link.
    if (type_ec || fs::is_symlink(status)) continue;
    const bool is_folder = fs::is_directory(status);
    if ((want == Want::folders) != is_folder) continue;
    out.push_back({utf8::lossy(it->path().filename().native()), it->path()});
  }
  // Names come first, and the path breaks ties because lossy conversion can turn two different raw
  // names into the same text; the order then stays fixed.
  std::ranges::sort(out, [](const Listed& a, const Listed& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.path < b.path;
  });
  return out;
}

template <std::size_t N>
bool in_ui_table(const std::array<std::string_view, N>& table, std::string_view file_name) {
  // ascii_iequals compares lengths first, so a trailing space or a longer UTF-8 form never matches.
  return std::ranges::any_of(table, [&](std::string_view row) { return text::ascii_iequals(row, file_name); });
}

}  // namespace

Listing sorted_subfolders(const fs::path& folder) { return list_folder(folder, Want::folders); }
Listing sorted_files(const fs::path& folder) { return list_folder(folder, Want::files); }

WtfTree scan_wtf_tree(const fs::path& wtf) {
  WtfTree tree;
  for (auto& account : sorted_subfolders(wtf / "Account")) {
    std::vector<Realm> realms;
    for (auto& realm : sorted_subfolders(account.path)) {
      // The account's own SavedVariables folder is no realm; the test ignores ASCII case, so
      // "savedvariables" is left out too.
      if (text::ascii_iequals(realm.name, "SavedVariables")) continue;
      std::vector<std::string> characters;
      for (auto& character : sorted_subfolders(realm.path)) characters.push_back(std::move(character.name));
      realms.emplace_back(std::move(realm.name), std::move(characters));
    }
    tree.emplace_back(std::move(account.name), std::move(realms));
  }
  return tree;
}

bool is_plain_name(std::string_view name) {
  // Empty, "." and ".." would name the parent or the folder itself rather than one entry in it.
  if (name.empty() || name == "." || name == "..") return false;
  // A NUL would end the name the system sees, so "a.lua\0.b" would reach the real "a.lua".
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool is_zozir_saved_variables(std::string_view file_name) {
  // The file name is lower-cased in full Unicode, while the prefix is lower-cased only in ASCII
  // and built once, on the first call.
  const std::string lower = text::unicode_lower(file_name);
  static const std::string prefix = text::ascii_lower(paths::guide_folder);
  return lower.starts_with(prefix) && lower.ends_with(".lua");
}

bool is_account_ui_file(std::string_view file_name) { return in_ui_table(account_ui_files, file_name); }
bool is_character_ui_file(std::string_view file_name) { return in_ui_table(character_ui_files, file_name); }

fs::path local_backup_folder() {
  // Documents inside the profile, or inside the private temporary folder without one.
  return platform::documents_folder() / backup_folder_name;
}

std::optional<fs::path> onedrive_backup_folder() {
  std::vector<fs::path> candidates = platform::onedrive_variables();
  // The profile's folder goes after the environment values, so an existing variable wins over it.
  if (auto profile = platform::user_profile()) candidates.push_back(*profile / "OneDrive");
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // An empty candidate is skipped, and an is_directory error counts as not a folder.
    if (!candidate.empty() && fs::is_directory(candidate, ec)) return candidate / backup_folder_name;
  }
  return std::nullopt;
}

std::expected<fs::path, Error> resolve_wtf(const settings::Settings& s) {
  auto addons = paths::resolve_addons(s);
  if (!addons) return std::unexpected(addons.error());
  auto wtf = paths::wtf_dir(*addons);
  // The AddOns lookup's own error passes through unchanged; only a WTF path that cannot be derived
  // gets the fixed text.
  if (!wtf) return std::unexpected(Error{msg::no_wtf});
  return *wtf;
}

}  // namespace settings_backup
