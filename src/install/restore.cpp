#include "install/backup.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "archive/errors.h"
#include "fsx/fsx.h"
#include "install/messages.h"
#include "install/sums.h"
#include "paths/folders.h"
#include "paths/game.h"
#include "swap/hooks.h"
#include "swap/journal.h"
#include "swap/swap.h"

namespace install {
namespace {

constexpr std::uint64_t info_cap = 1 << 20;
// Four folders of add-on files list in well under this.
constexpr std::uint64_t sums_cap = 64 << 20;

bool is_bad_id(std::string_view id) {
  if (id.find("..") != std::string_view::npos) return true;
  return std::any_of(id.begin(), id.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7f;
  });
}

// The record may only name guide folders, each once: its folders are moved into the AddOns folder.
std::expected<void, Error> check_folders(const std::vector<std::string>& folders) {
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const auto& name = folders[k];
    if (!paths::is_guide_folder(name) || std::find(folders.begin(), folders.begin() + k, name) != folders.begin() + k) {
      return std::unexpected(Error{fmt::format(msg::folder_not_guide, name)});
    }
  }
  return {};
}

// A listed path must lie below one of the backup's folders.
// Re-hashes every file the checksum list names.
std::expected<void, Error> check_sums(const fs::path& folder, const std::vector<std::string>& folders) {
  auto text = fsx::read_file(folder / sums_file, sums_cap);
  if (!text) return std::unexpected(fsx::file_failure(text.error()));
  for (const auto& [expected, path] : read_sums(*text)) {
    if (!inside_folders(path, folders)) return std::unexpected(Error{fmt::format(msg::sum_outside, path)});
    auto digest = fsx::sha256_file(folder / path);
    if (!digest) return std::unexpected(fsx::file_failure(digest.error()));
    if (*digest != expected) return std::unexpected(archive::failed_check(fmt::format(msg::file_changed, path)));
  }
  return {};
}

}  // namespace

std::expected<UpdateReport, Error> restore_backup(const paths::InstallContext& ctx, const std::string& id) {
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return std::unexpected(closed.error());
  if (is_bad_id(id)) return std::unexpected(Error{msg::bad_id});

  const fs::path folder = ctx.data_dir / backups_folder / id;
  auto text = fsx::read_file(folder / backup_info_file, info_cap);
  if (!text) return std::unexpected(fsx::file_failure(text.error()));
  auto info = read_backup_info(*text);
  if (!info) return std::unexpected(Error{info.error().text});
  if (auto checked = check_folders(info->folders); !checked) return std::unexpected(checked.error());
  if (auto checked = check_sums(folder, info->folders); !checked) return std::unexpected(checked.error());

  const auto previous = paths::installed_addon_version(ctx.addons_dir);
  if (auto place = swap::check_place(ctx); !place) return std::unexpected(place.error());
  auto staging = swap::staging_dir(ctx.addons_dir);
  if (!staging) return std::unexpected(staging.error());
  const fs::path rule = fsx::addons_rule_folder(ctx.addons_dir);
  for (const auto& name : info->folders) {
    const fs::path target = *staging / swap::staging_new / name;
    // The folder is made even when the copy holds no file, so the swap has something to move in.
    if (auto made = fsx::make_dirs(target, rule); !made) return std::unexpected(fsx::file_failure(made.error()));
    if (auto copied = fsx::copy_tree(folder / name, target, rule); !copied) {
      return std::unexpected(fsx::file_failure(copied.error()));
    }
  }
  // The backup being restored is spared by the prune: until the swap it exists nowhere else.
  auto safety = make_backup(ctx, id);
  if (!safety) return std::unexpected(safety.error());
  if (auto swapped = swap::swap_folders(ctx, *staging, info->folders); !swapped) return std::unexpected(swapped.error());
  if (auto removed = fsx::remove_tree(*staging, rule); !removed) return std::unexpected(fsx::file_failure(removed.error()));
  swap::crash_point("staging removed");
  std::error_code ec;
  fs::remove(swap::journal_path(ctx.data_dir), ec);

  UpdateReport report;
  report.version = info->version.value_or("");
  report.previous = previous;
  if (*safety) report.backup = (*safety)->id;
  report.files = info->files;
  report.steps.push_back(fmt::format(msg::restored, id));
  return report;
}

}  // namespace install
