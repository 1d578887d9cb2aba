/*
 * Unpacks a downloaded pack archive into a freshly claimed staging folder below the AddOns folder
 * and checks it before anything installed is touched. stage_pack confirms the AddOns folder and
 * the swap place, claims a staging folder, unzips into its "new" subfolder, runs the .toc and Lua
 * checks, then records a hashed file tree. Every failure after the claim discards the staging
 * folder.
 */
#include "pack/install.h"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "archive/build_check.h"
#include "archive/errors.h"
#include "archive/unzip.h"
#include "fsx/fsx.h"
#include "pack/messages.h"
#include "paths/messages.h"
#include "swap/durable.h"
#include "swap/swap.h"

namespace pack {

std::expected<StagedPack, Error> stage_pack(const paths::InstallContext& ctx, const manifest::PackEntry& pack,
                                            const fs::path& archive_path) {
  std::error_code ec;
  if (!fs::is_directory(ctx.addons_dir, ec)) {
    return std::unexpected(Error{fmt::format(paths::msg::addons_missing, ctx.addons_dir.string())});
  }
  if (auto place = swap::check_place(ctx); !place) return std::unexpected(place.error());
  // Claimed exclusively, so two installs in the same millisecond never share a staging folder.
  auto claimed = swap::claim_staging(ctx.addons_dir, "pack-" + swap::stamp_now());
  if (!claimed) return std::unexpected(claimed.error());
  StagedPack staged;
  staged.staging = *claimed;
  const fs::path fresh = staged.staging / swap::staging_new;
  staged.new_folder = fresh / pack.folder;
  // Discards the staging folder before converting the archive error, so every archive failure
  // below cleans up the same way.
  const auto fail = [&](const archive::ArchiveError& e) {
    swap::discard_staging(staged.staging);
    return std::unexpected(archive::as_error(e));
  };

  // A one-entry list: the pack's own folder is the only name passed to unzip_build as allowed.
  const std::array<std::string_view, 1> allowed = {pack.folder};
  auto written = archive::unzip_build(archive_path, fresh, allowed, fsx::addons_rule_folder(ctx.addons_dir));
  if (!written) return fail(written.error());

  if (auto checked = archive::check_toc(fresh, pack.folder, pack.version); !checked) return fail(checked.error());
  if (auto checked = archive::check_lua(fresh); !checked) return fail(checked.error());
  staged.unpacked = written->size();

  // tree_of already returns the pack Error type, not an ArchiveError, so it cannot go through fail
  // and discards the staging folder itself.
  auto tree = tree_of(staged.new_folder);
  if (!tree) {
    swap::discard_staging(staged.staging);
    return std::unexpected(tree.error());
  }
  staged.tree = std::move(*tree);
  return staged;
}

}  // namespace pack
