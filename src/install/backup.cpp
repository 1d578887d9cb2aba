/*
 * Creates, lists and prunes add-on backups in the data folder. listed_backups is the only reader:
 * it keeps each folder whose backup.json reads, newest id first, and both list_backups and
 * prune_backups work from it. make_backup copies the installed guide folders into a newly claimed
 * folder, proves the copy by comparing hashes, writes SHA256SUMS.txt and then backup.json, and
 * prunes last. A folder without a readable backup.json is never listed, so a backup stopped before
 * that file is neither listed nor pruned.
 */
#include "install/backup.h"

#include <algorithm>
#include <system_error>

#include "fsx/fsx.h"
#include "install/messages.h"
#include "paths/folders.h"
#include "swap/durable.h"
#include "swap/hooks.h"
#include "swap/swap.h"

namespace install {
namespace {

// backup.json is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t info_cap = 1 << 20;
// The version goes into a folder name; a .toc line too long or not a plain name is left out.
constexpr std::size_t id_version_max = 64;

struct ListedBackup {
  // Kept apart from info.id, which comes from the record's text.
  std::string folder;  // the folder's own name: what pruning removes
  BackupInfo info;
};

std::vector<ListedBackup> listed_backups(const fs::path& data_dir) {
  std::vector<ListedBackup> out;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list, and an error while iterating ends the list
  // early.
  fs::directory_iterator it(data_dir / backups_folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto text = fsx::read_file(it->path() / backup_info_file, info_cap);
    if (!text) continue;
    auto info = read_backup_info(*text);
    if (!info) continue;
    out.push_back(ListedBackup{it->path().filename().string(), std::move(*info)});
  }
  // A stable sort, so records with equal ids stay in directory order.
  std::stable_sort(out.begin(), out.end(),
                   [](const ListedBackup& a, const ListedBackup& b) { return a.info.id > b.info.id; });
  return out;
}

std::string id_version(const std::optional<std::string>& version) {
  // A version that is missing, longer than 64 bytes or not a plain name becomes "unknown".
  if (version && version->size() <= id_version_max && swap::is_plain_name(*version)) return *version;
  return "unknown";
}

}  // namespace

std::vector<BackupInfo> list_backups(const fs::path& data_dir) {
  std::vector<BackupInfo> out;
  for (auto& listed : listed_backups(data_dir)) out.push_back(std::move(listed.info));
  return out;
}

std::expected<std::optional<BackupInfo>, Error> make_backup(const paths::InstallContext& ctx, std::string_view spare) {
  std::vector<std::string> present;
  // Only names that are directories right now are copied; a check that fails counts as absent.
  for (const auto name : paths::addon_folders) {
    std::error_code ec;
    if (fs::is_directory(ctx.addons_dir / name, ec)) present.emplace_back(name);
  }
  // With nothing installed, no folder is claimed.
  if (present.empty()) return std::nullopt;

  const auto version = paths::installed_addon_version(ctx.addons_dir);
  auto claimed = swap::claim_folder(ctx.data_dir / backups_folder, swap::stamp_now() + "-" + id_version(version), ctx.data_dir);
  if (!claimed) return std::unexpected(fsx::file_failure(claimed.error()));
  const fs::path folder = *claimed;

  std::uint64_t files = 0;
  for (const auto& name : present) {
    auto copied = fsx::copy_tree(ctx.addons_dir / name, folder / name, ctx.data_dir);
    if (!copied) return std::unexpected(fsx::file_failure(copied.error()));
    files += *copied;
  }
  // Both sides are hashed under the same folder names, so the two maps can be compared key by key.
  auto installed = hash_folders(ctx.addons_dir, present);
  if (!installed) return std::unexpected(installed.error());
  auto copy = hash_folders(folder, present);
  if (!copy) return std::unexpected(copy.error());
  if (*installed != *copy) {
    // A copy that does not match is removed. If that removal fails, its error is returned instead
    // of copy_not_verified.
    if (auto removed = fsx::remove_tree(folder, ctx.data_dir); !removed) {
      return std::unexpected(fsx::file_failure(removed.error()));
    }
    return std::unexpected(Error{msg::copy_not_verified});
  }
  if (auto written = fsx::write_atomic(folder / sums_file, sums_text(*copy), ctx.data_dir); !written) {
    return std::unexpected(fsx::file_failure(written.error()));
  }
  BackupInfo info{folder.filename().string(), version, timefmt::rfc3339_local(swap::install_now()), present, files};
  if (auto written = fsx::write_atomic(folder / backup_info_file, write_backup_info(info), ctx.data_dir); !written) {
    return std::unexpected(fsx::file_failure(written.error()));
  }
  // Runs after backup.json is written, so the new backup is listed and counts toward the number
  // kept.
  if (auto pruned = prune_backups(ctx, spare); !pruned) return std::unexpected(pruned.error());
  return info;
}

std::expected<void, Error> prune_backups(const paths::InstallContext& ctx, std::string_view spare) {
  // A keep_backups of 0 still keeps one backup.
  const std::size_t keep = std::max<std::uint64_t>(ctx.keep_backups, 1);
  const auto listed = listed_backups(ctx.data_dir);
  // With keep 3 and 5 backups listed, the 4th and 5th are removed. A spared folder past the kept
  // ones is skipped, so keep + 1 backups can remain.
  for (std::size_t k = keep; k < listed.size(); ++k) {
    if (!spare.empty() && listed[k].folder == spare) continue;
    // The folder's own name, never the id its record claims: a record cannot steer the removal.
    if (auto removed = fsx::remove_tree(ctx.data_dir / backups_folder / listed[k].folder, ctx.data_dir); !removed) {
      // The first failed removal stops the pruning, and later folders stay.
      return std::unexpected(fsx::file_failure(removed.error()));
    }
  }
  return {};
}

}  // namespace install
