#include "pack/install.h"

#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "install/build_check.h"
#include "install/durable.h"
#include "install/lua_check.h"
#include "install/swap.h"
#include "install/unzip.h"
#include "pack/messages.h"

namespace pack {

std::expected<StagedPack, install::InstallError> stage_pack(const paths::InstallContext& ctx,
                                                            const manifest::PackEntry& pack,
                                                            const fs::path& archive) {
  std::error_code ec;
  if (!fs::is_directory(ctx.addons_dir, ec)) {
    return std::unexpected(install::message(fmt::format(msg::addons_missing, ctx.addons_dir.string())));
  }
  // Claimed exclusively, so two installs in the same millisecond never share a staging folder.
  auto claimed = install::claim_folder(install::staging_root(ctx.addons_dir), "pack-" + install::stamp_now());
  if (!claimed) return std::unexpected(install::from_file(claimed.error()));
  StagedPack staged;
  staged.staging = *claimed;
  const fs::path fresh = staged.staging / install::staging_new;
  staged.new_folder = fresh / pack.folder;
  const auto fail = [&](install::InstallError e) {
    install::discard_staging(staged.staging);
    return std::unexpected(std::move(e));
  };

  const std::array<std::string_view, 1> allowed = {pack.folder};
  auto written = install::unzip_build(archive, fresh, allowed);
  if (!written) return fail(install::from_zip(written.error()));

  if (!fs::is_regular_file(staged.new_folder / (pack.folder + ".toc"), ec)) {
    return fail(install::build_check(fmt::format(msg::toc_missing, pack.folder, pack.folder)));
  }
  const auto toc = paths::toc_version(staged.new_folder);
  if (!toc || *toc != pack.version) {
    return fail(install::build_check(
        fmt::format(msg::toc_mismatch, pack.folder, install::optional_version_text(toc), pack.version)));
  }
  auto lua = install::check_lua_files(fresh);
  if (!lua) return fail(install::from_file(lua.error()));
  if (!lua->empty()) {
    const auto& first = lua->front();
    return fail(install::build_check(fmt::format(msg::lua_failures, lua->size(), first.path, first.error)));
  }
  staged.unpacked = written->size();

  auto tree = tree_of(staged.new_folder);
  if (!tree) return fail(tree.error());
  staged.tree = std::move(*tree);
  return staged;
}

}  // namespace pack
