/*
 * Walks WTF/Account to gather the account, realm and character folder names of this PC, and the
 * guide's learning file in each account's SavedVariables folder. collect_learn derives WTF from
 * the AddOns path, reads each learning file, and hands the texts and the own names to
 * build_learn_payload. Listings swallow every file-system error, so a missing or unreadable folder
 * only shortens a list.
 */
#include "learn/collect.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "learn/extract.h"
#include "learn/messages.h"
#include "paths/paths.h"
#include "sv/sv.h"
#include "util/text.h"
#include "util/utf8.h"

namespace learn {

namespace {

inline constexpr char saved_variables[] = "SavedVariables";
inline constexpr char learn_file[] = "DuvuredErovo.lua";

bool is_saved_variables(std::string_view name) { return text::ascii_iequals(name, saved_variables); }

}  // namespace

std::vector<Subfolder> list_subfolders(const fs::path& folder) {
  std::vector<Subfolder> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  // Incrementing with an error code ends the listing on failure and keeps the entries already
  // gathered, rather than throwing.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    // A failed status check counts as "not a folder", so only that entry is skipped.
    if (!fs::is_directory(it->path(), kind_ec)) continue;
    out.push_back({utf8::lossy(it->path().filename().string()), it->path()});
  }
  return out;
}

OwnNames collect_own_names(const fs::path& account_dir) {
  std::vector<std::string> accounts, characters;
  for (const auto& account : list_subfolders(account_dir)) {
    accounts.push_back(account.name);
    for (const auto& realm : list_subfolders(account.path)) {
      if (is_saved_variables(realm.name)) continue;
      // Realm names join the account list, so both sets are treated as account names.
      accounts.push_back(realm.name);
      for (const auto& character : list_subfolders(realm.path)) {
        if (!is_saved_variables(character.name)) characters.push_back(character.name);
      }
    }
  }
  return {.character_names = own_name_set(characters), .account_names = own_name_set(accounts)};
}

std::vector<fs::path> learn_files(const fs::path& account_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(account_dir, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The account entry is not checked to be a folder; a plain file there just yields a path that
    // is not a regular file.
    fs::path candidate = it->path() / saved_variables / learn_file;
    std::error_code file_ec;
    if (fs::is_regular_file(candidate, file_ec)) out.push_back(std::move(candidate));
  }
  // Path order compares component by component; these differ only in the account folder.
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<LearnPayload, Error> collect_learn(const fs::path& addons, const std::string& install_id,
                                                 timefmt::TimePoint now) {
  const auto wtf = paths::wtf_dir(addons);
  // This is the only failure; a WTF folder without Account gives a payload without learned
  // records.
  if (!wtf) return std::unexpected(Error{msg::cannot_find_wtf});
  const fs::path account_dir = *wtf / "Account";
  const OwnNames own = collect_own_names(account_dir);
  std::vector<std::string> texts;
  for (const auto& file : learn_files(account_dir)) {
    auto text = sv::read_saved_variables(file);
    // A file that cannot be read is left out without a message.
    if (text) texts.push_back(std::move(*text));
  }
  // A missing add-on version becomes empty text.
  const std::string addon_version = paths::installed_addon_version(addons).value_or("");
  // The texts are handed over, not copied: a learning file can be large, and each is parsed into
  // a document that holds its bytes.
  return build_learn_payload(std::move(texts), own, install_id, addon_version, timefmt::utc_date(now));
}

}  // namespace learn
