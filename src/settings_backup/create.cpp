/*
 * Builds a settings backup zip in the local folder. create_settings_backup finds WTF from the
 * addons path, refuses a backup folder that lies in the game, plans entries by account, realm and
 * character, reads and hashes them on every core, and adds Config.wtf's filtered interface lines.
 * It then builds and serializes the manifest and runs check_before_write before any folder or file
 * is made. Next it compresses, writes through an exclusively created file, and reads the zip back
 * to compare its entries. Last, it may copy the zip to the OneDrive folder, where a failed copy
 * becomes a note rather than an error.
 */
#include "settings_backup/create.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "archive/zip_write.h"
#include "fsx/fsx.h"
#include "fsx/io.h"
#include "paths/paths.h"
#include "settings_backup/config_ui.h"
#include "settings_backup/messages.h"
#include "settings_backup/read.h"
#include "settings_backup/wtf.h"
#include "util/parallel.h"
#include "util/path_parts.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/version.h"

namespace settings_backup {
namespace {

// Files are read whole; one larger than this could never pass the reader, and stopping here keeps
// a huge stray file from being read at all (the check before writing then names it).
constexpr std::uint64_t max_read = max_backup_entry + 1;

// A source file paired with the entry it becomes; the entry's size and digest are filled in only
// once the file is read.
struct Planned {
  fs::path source;
  Entry entry;
};

// The template is checked only at run time, so it must hold no placeholder beyond the one that
// `what` fills, or formatting throws.
Error fail(const char* message_template, std::string_view what) {
  return Error{fmt::format(fmt::runtime(message_template), what)};
}

// The text checks first; then the folder as the file system reaches it, so that a link on its way
// cannot lead the backup into the game folder.
bool is_outside_game(const fs::path& folder, const fs::path& game) {
  // Because of the && order, the check that resolves links touches the file system only when both
  // text checks pass.
  return !fsx::is_in_wtf(folder) && !path_parts::is_at_or_below(folder, game) && !fsx::lies_inside_resolved(folder, game);
}

// Appends in a fixed order: the account's SavedVariables, its UI files on request, then for each
// realm and character folder its SavedVariables and UI files. For account A, realm R, character C
// and file X.lua the entry path is "wtf/Account/A/R/C/SavedVariables/X.lua", with rel
// "SavedVariables/X.lua".
void plan_account(const Listed& account, bool include_ui, std::vector<Planned>& out) {
  const std::string a = account.name;
  // Sorted listings make the plan, and so the manifest's file order, the same on every run over
  // the same folders.
  for (const auto& f : sorted_files(account.path / "SavedVariables")) {
    if (!is_zozir_saved_variables(f.name)) continue;
    out.push_back({f.path, Entry{"wtf/Account/" + a + "/SavedVariables/" + f.name, Scope::account, a, std::nullopt,
                                 std::nullopt, "SavedVariables/" + f.name, kind::addon_account}});
  }
  if (include_ui) {
    for (const auto& f : sorted_files(account.path)) {
      if (!is_account_ui_file(f.name)) continue;
      out.push_back({f.path, Entry{"wtf/Account/" + a + "/" + f.name, Scope::account, a, std::nullopt, std::nullopt,
                                   f.name, kind::ui_account}});
    }
  }
  for (const auto& realm : sorted_subfolders(account.path)) {
    // The account's own SavedVariables folder is skipped, compared case-insensitively in ASCII, so
    // it is not taken for a realm.
    if (text::ascii_iequals(realm.name, "SavedVariables")) continue;
    for (const auto& character : sorted_subfolders(realm.path)) {
      const std::string base = "wtf/Account/" + a + "/" + realm.name + "/" + character.name + "/";
      for (const auto& f : sorted_files(character.path / "SavedVariables")) {
        if (!is_zozir_saved_variables(f.name)) continue;
        out.push_back({f.path, Entry{base + "SavedVariables/" + f.name, Scope::character, a, realm.name,
                                     character.name, "SavedVariables/" + f.name, kind::addon_character}});
      }
      // Only the UI files are skipped here; the character's SavedVariables were already added.
      if (!include_ui) continue;
      for (const auto& f : sorted_files(character.path)) {
        if (!is_character_ui_file(f.name)) continue;
        out.push_back({f.path, Entry{base + f.name, Scope::character, a, realm.name, character.name, f.name,
                                     kind::ui_character}});
      }
    }
  }
}

// Size and digest come from the bytes actually stored, so the manifest describes exactly what goes
// into the zip.
CollectedFile with_content(Entry entry, std::string bytes) {
  entry.size = bytes.size();
  entry.sha256 = fsx::sha256_hex(bytes);
  return {std::move(entry), std::move(bytes)};
}

// The file read whole with its size and digest. A file above the entry cap comes back without its
// bytes and with a size past the cap, so that the check before writing names it; an unreadable
// one gives nothing.
std::optional<CollectedFile> read_collected(const fs::path& source, Entry entry) {
  auto bytes = fsx::read_file(source, max_read);
  if (bytes) return with_content(std::move(entry), std::move(*bytes));
  // Any other read failure, such as a missing file or a denied one, drops the file from the backup
  // without an error.
  if (bytes.error().code != std::errc::file_too_large) return std::nullopt;
  // max_read is one past max_backup_entry, so check_before_write's size test refuses this entry by
  // name.
  entry.size = max_read;
  return CollectedFile{std::move(entry), {}};
}

// Read and hashed on every core; the order of the plan is kept and unreadable files drop out.
std::vector<CollectedFile> collect(std::vector<Planned> planned) {
  // One slot per planned file, written only by index k, so workers never share a slot and the
  // plan's order survives; entries are moved out of `planned`, which is not used again.
  std::vector<std::optional<CollectedFile>> got(planned.size());
  parallel::for_each_index(
      planned.size(),
      [&](std::size_t k) {
        got[k] = read_collected(planned[k].source, std::move(planned[k].entry));
        // No file stops the loop; a failed read just leaves its slot empty.
        return parallel::Next::more;
      },
      parallel::all_cores());
  std::vector<CollectedFile> out;
  out.reserve(got.size());
  // Compacts in plan order, dropping the files that could not be read.
  for (auto& g : got) {
    if (g) out.push_back(std::move(*g));
  }
  return out;
}

// Accounts and characters go through sets, so each appears once and in ascending order; CharRef
// compares account, then realm, then character. The config entry has no account and adds nothing
// to either list, and files keep their collected order.
Manifest build_manifest(const fs::path& addons, bool include_ui, const std::vector<CollectedFile>& files,
                        std::vector<std::string> excluded, const timefmt::Clock& clock) {
  Manifest m;
  m.created = timefmt::rfc3339_local(clock());
  m.addon_version = paths::installed_addon_version(addons);
  m.manager_version = program_version;
  m.include_ui_layout = include_ui;
  std::set<std::string> accounts;
  std::set<CharRef> characters;
  for (const auto& f : files) {
    const Entry& e = f.entry;
    if (e.account) accounts.insert(*e.account);
    // Only an entry naming all three adds a character; account-scope entries add just their
    // account.
    if (e.account && e.realm && e.character) characters.insert({*e.account, *e.realm, *e.character});
    m.files.push_back(e);
  }
  m.accounts = set_to_sorted_list(accounts);
  m.characters.assign(characters.begin(), characters.end());
  m.excluded_config_keys = std::move(excluded);
  return m;
}

// The new zip's name and its open descriptor, which write_zip closes.
struct CreatedZip {
  fs::path path;
  fsx::io::Fd fd;
};

// "<stamp>.zip", else "<stamp>-2.zip", "-3" ... with the stamp read afresh each time. Created
// exclusively and never through a link, so two backups started at once never share a file.
std::expected<CreatedZip, Error> create_zip_file(const fs::path& folder, const timefmt::Clock& clock) {
  // The loop ends only on a successful open or on an error other than EEXIST. If "S.zip" exists, n
  // becomes 2 and a fresh stamp is read, so "-2" is added to whatever stamp the clock gives then.
  for (unsigned n = 1;; ++n) {
    const std::string stamp = backup_stamp(clock);
    const fs::path candidate = folder / (n == 1 ? stamp + ".zip" : fmt::format("{}-{}.zip", stamp, n));
    // O_EXCL fails with EEXIST when anything already has this name, and O_NOFOLLOW refuses a final
    // link.
    fsx::io::Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() >= 0) return CreatedZip{candidate, std::move(fd)};
    if (errno != EEXIST) return std::unexpected(Error{fsx::path_error(errno, candidate).text});
  }
}

// Each step runs only if the one before it succeeded, and the first failure's text is returned;
// the sync precedes the close so the bytes are on disk before the zip is read back.
std::expected<void, Error> write_zip(CreatedZip& zip, std::string_view bytes) {
  auto written = fsx::io::write_all(zip.fd, bytes, zip.path);
  if (written) written = fsx::io::sync(zip.fd, zip.path);
  if (written) written = zip.fd.close_checked(zip.path);
  if (!written) return std::unexpected(Error{written.error().text});
  return {};
}

// Through a temporary name that does not end in ".zip", so a failed copy never leaves a
// truncated backup behind or cuts short one that was there.
std::optional<std::string> copy_to_onedrive(const fs::path& zip, const fs::path& destination) {
  // Returns nothing on success and a message otherwise; the caller keeps the message as a note and
  // still reports the local backup.
  const fs::path temporary = fsx::temp_sibling(destination, "zvt-tmp");
  auto copied = fsx::copy_file(zip, temporary);
  if (copied) {
    std::error_code ec;
    fs::rename(temporary, destination, ec);
    if (!ec) return std::nullopt;
    // A failed rename is turned into the error, so both kinds of failure reach the same cleanup
    // and message.
    copied = std::unexpected(fsx::path_error(ec, destination));
  }
  std::error_code ignored;
  // The temporary file may not exist, so a failure to remove it is ignored.
  fs::remove(temporary, ignored);
  return fail(msg::onedrive_failed, copied.error().text).text;
}

}  // namespace

std::string backup_stamp(const timefmt::Clock& clock) { return timefmt::stamp_seconds(clock()); }

std::optional<CollectedFile> collect_backup_file(const fs::path& source, std::string path, Scope scope,
                                                 std::string account, std::optional<std::string> realm,
                                                 std::optional<std::string> character, std::string rel,
                                                 std::string kind) {
  return read_collected(source, Entry{std::move(path), scope, std::move(account), std::move(realm),
                                      std::move(character), std::move(rel), std::move(kind)});
}

// Entry's defaulted == compares every field, size and sha256 included, so the same entries in
// another order differ.
bool same_entries(const std::vector<Entry>& a, const std::vector<Entry>& b) { return a == b; }

// The manifest is counted in the running total. The first loop checks names, sizes and the total
// in file order; restorability is checked only afterwards, over all files. A size breach anywhere
// is therefore reported before any entry that cannot be restored.
std::expected<void, Error> check_before_write(std::string_view manifest_text, const std::vector<CollectedFile>& files) {
  if (manifest_text.size() > max_manifest_size) return std::unexpected(fail(msg::file_too_large, manifest_name));
  std::uint64_t total = manifest_text.size();
  for (const auto& f : files) {
    const std::string& name = f.entry.path;
    if (!is_acceptable_entry_name(name) || name == manifest_name) return std::unexpected(fail(msg::unexpected_entry, name));
    if (f.entry.size > max_backup_entry) return std::unexpected(fail(msg::file_too_large, name));
    // The total is tested before it grows, so the file that would cross the cap yields the overall
    // message rather than its own name.
    if (total + f.entry.size > max_backup_total) return std::unexpected(Error{msg::backup_too_large});
    total += f.entry.size;
  }
  for (const auto& f : files) {
    if (!is_restorable_entry(f.entry)) return std::unexpected(fail(msg::not_restorable, f.entry.path));
  }
  return {};
}

// Every check and read happens before the backup folder or the zip is created, so a refused backup
// leaves nothing on disk.
std::expected<BackupResult, Error> create_settings_backup(const fs::path& addons, const fs::path& local_folder,
                                                          bool include_ui, const std::optional<fs::path>& onedrive_folder,
                                                          const timefmt::Clock& clock) {
  const auto game = paths::game_folder_from_addons(addons);
  if (!game) return std::unexpected(Error{msg::no_game_folder});
  const fs::path wtf = *game / "WTF";
  std::error_code ec;
  // The path may not be valid UTF-8, so the message carries a lossy copy of it.
  if (!fs::is_directory(wtf, ec)) return std::unexpected(fail(msg::wtf_not_found, utf8::lossy(wtf.string())));
  if (!is_outside_game(local_folder, *game)) return std::unexpected(Error{msg::folder_inside_game});

  std::vector<Planned> planned;
  for (const auto& account : sorted_subfolders(wtf / "Account")) plan_account(account, include_ui, planned);
  std::vector<CollectedFile> files = collect(std::move(planned));

  std::vector<std::string> excluded;
  const fs::path config = wtf / config_rel;
  // Config.wtf is read only when UI layout is requested and it is a regular file; if reading
  // fails, the backup goes on without it and with no excluded keys.
  if (include_ui && fs::is_regular_file(config, ec)) {
    if (auto bytes = fsx::read_file(config, max_read)) {
      auto filtered = filter_config_ui(*bytes);
      excluded = std::move(filtered.excluded_keys);
      // With no interface lines there is no config entry, but the excluded keys still reach the
      // manifest.
      if (!filtered.interface_text.empty()) {
        files.push_back(with_content(Entry{config_entry_path, Scope::config, std::nullopt, std::nullopt, std::nullopt,
                                           config_rel, kind::config_ui},
                                     std::move(filtered.interface_text)));
      }
    }
  }
  // Nothing readable at all is an error, raised before any folder is made.
  if (files.empty()) return std::unexpected(Error{msg::nothing_found});

  Manifest manifest = build_manifest(addons, include_ui, files, std::move(excluded), clock);
  const std::string manifest_text = serialize_backup_manifest(manifest);
  if (auto checked = check_before_write(manifest_text, files); !checked) return std::unexpected(checked.error());

  if (auto made = fsx::make_dirs(local_folder); !made) return std::unexpected(Error{made.error().text});
  auto zip_file = create_zip_file(local_folder, clock);
  if (!zip_file) return std::unexpected(zip_file.error());

  // Compressed on every core: this is most of a backup's time.
  std::vector<archive::ZipInput> inputs{{manifest_name, manifest_text}};
  for (const auto& f : files) inputs.push_back({f.entry.path, f.bytes});
  auto bytes = archive::build_zip(inputs, parallel::all_cores());
  if (!bytes) return std::unexpected(bytes.error().compress ? Error{msg::cannot_compress} : Error{bytes.error().text});
  // The collected contents are not used after compressing, and clearing them frees that memory
  // before the write.
  files.clear();
  if (auto written = write_zip(*zip_file, *bytes); !written) return std::unexpected(written.error());
  bytes->clear();

  auto read_back = read_settings_backup(zip_file->path);
  if (!read_back) return std::unexpected(read_back.error());
  // Only the file entries are compared, with their names, sizes and digests, not the manifest's
  // other fields.
  if (!same_entries(read_back->manifest.files, manifest.files)) return std::unexpected(Error{msg::read_back_differs});

  BackupResult result{zip_file->path, std::nullopt, std::move(manifest), std::nullopt};
  // A OneDrive folder that lies in the game gets no copy and no note.
  if (onedrive_folder && is_outside_game(*onedrive_folder, *game)) {
    // Unlike a failed copy, a folder that cannot be made fails the whole call, though the local
    // zip is already written.
    if (auto made = fsx::make_dirs(*onedrive_folder); !made) return std::unexpected(Error{made.error().text});
    const fs::path destination = *onedrive_folder / zip_file->path.filename();
    result.note = copy_to_onedrive(zip_file->path, destination);
    if (!result.note) result.onedrive_zip = destination;
  }
  return result;
}

}  // namespace settings_backup
