#include "install/backup.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "install/backup_messages.h"
#include "install/durable.h"
#include "install/hooks.h"
#include "install/journal.h"
#include "install/sums.h"
#include "install/swap.h"
#include "paths/game.h"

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
std::expected<void, InstallError> check_folders(const std::vector<std::string>& folders) {
  for (std::size_t k = 0; k < folders.size(); ++k) {
    const auto& name = folders[k];
    if (!is_guide_folder(name) || std::find(folders.begin(), folders.begin() + k, name) != folders.begin() + k) {
      return std::unexpected(message(fmt::format(backup_msg::folder_not_guide, name)));
    }
  }
  return {};
}

// A listed path must lie below one of the backup's folders.
// Re-hashes every file the checksum list names.
std::expected<void, InstallError> check_sums(const fs::path& folder, const std::vector<std::string>& folders) {
  auto text = fsx::read_file(folder / sums_file, sums_cap);
  if (!text) return std::unexpected(from_file(text.error()));
  for (const auto& [expected, path] : read_sums(*text)) {
    if (!inside_folders(path, folders)) return std::unexpected(message(fmt::format(backup_msg::sum_outside, path)));
    auto digest = fsx::sha256_file(folder / path);
    if (!digest) return std::unexpected(from_file(digest.error()));
    if (*digest != expected) return std::unexpected(build_check(fmt::format(backup_msg::file_changed, path)));
  }
  return {};
}

}  // namespace

std::expected<UpdateReport, InstallError> restore_backup(const paths::InstallContext& ctx, const std::string& id) {
  if (auto closed = paths::ensure_game_closed(ctx.game_probe); !closed) return std::unexpected(closed.error());
  if (is_bad_id(id)) return std::unexpected(message(backup_msg::bad_id));

  const fs::path folder = ctx.data_dir / backups_folder / id;
  auto text = fsx::read_file(folder / backup_info_file, info_cap);
  if (!text) return std::unexpected(from_file(text.error()));
  auto info = read_backup_info(*text);
  if (!info) return std::unexpected(message(info.error().text));
  if (auto checked = check_folders(info->folders); !checked) return std::unexpected(checked.error());
  if (auto checked = check_sums(folder, info->folders); !checked) return std::unexpected(checked.error());

  const auto previous = paths::installed_addon_version(ctx.addons_dir);
  auto staging = staging_dir(ctx.addons_dir);
  if (!staging) return std::unexpected(staging.error());
  for (const auto& name : info->folders) {
    const fs::path target = *staging / staging_new / name;
    // The folder is made even when the copy holds no file, so the swap has something to move in.
    if (auto made = fsx::make_dirs(target); !made) return std::unexpected(from_file(made.error()));
    if (auto copied = fsx::copy_tree(folder / name, target); !copied) {
      return std::unexpected(from_file(copied.error()));
    }
  }
  auto safety = make_backup(ctx);
  if (!safety) return std::unexpected(safety.error());
  if (auto swapped = swap_folders(ctx, *staging, info->folders); !swapped) return std::unexpected(swapped.error());
  if (auto removed = fsx::remove_tree(*staging); !removed) return std::unexpected(from_file(removed.error()));
  crash_point("staging removed");
  std::error_code ec;
  fs::remove(journal_path(ctx.data_dir), ec);

  UpdateReport report;
  report.version = info->version.value_or("");
  report.previous = previous;
  if (*safety) report.backup = (*safety)->id;
  report.files = info->files;
  report.steps.push_back(fmt::format(backup_msg::restored, id));
  return report;
}

}  // namespace install
