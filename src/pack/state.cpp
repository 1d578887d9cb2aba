/*
 * Decides whether a pack is not installed, current, outdated or damaged by comparing its folder
 * under AddOns, its .toc version and the receipt written at install with the manifest entry. The
 * checks run cheapest first: folder, receipt version and zip hash, .toc version, then file count
 * and total size, with no hashing. pack_state_name maps the variant to a fixed name.
 */
#include "pack/pack.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "archive/build_check.h"
#include "fsx/fsx.h"
#include "pack/messages.h"

namespace pack {
namespace {

// Counts the listed files and adds up their lengths, without hashing anything.
std::expected<std::pair<std::uint64_t, std::uint64_t>, fsx::FileError> count_files(const fs::path& folder) {
  auto listed = fsx::list_tree(folder);
  if (!listed) return std::unexpected(listed.error());
  std::uint64_t bytes = 0;
  for (const auto& relative : *listed) {
    struct stat st {};
    // A file that cannot be stat'd aborts the count with that path's error, which pack_state
    // reports as Damaged.
    if (::stat((folder / relative).c_str(), &st) != 0) return std::unexpected(fsx::path_error(errno, folder / relative));
    bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return std::pair{static_cast<std::uint64_t>(listed->size()), bytes};
}

}  // namespace

PackState pack_state(const paths::InstallContext& ctx, const manifest::PackEntry& pack) {
  const fs::path folder = ctx.addons_dir / pack.folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return NotInstalled{};
  const auto toc = paths::toc_version(folder);
  const auto receipt = read_receipt(ctx.data_dir, pack.id);
  // No receipt means the manager did not install this folder: Outdated, labelled with the .toc
  // version if there is one, else the not-by-manager text.
  if (!receipt) return Outdated{toc ? *toc : std::string(msg::not_by_manager)};
  // A receipt for another version or another zip hash makes the pack Outdated whatever the files
  // look like.
  if (receipt->version != pack.version || receipt->zip_sha256 != pack.file.sha256) return Outdated{receipt->version};
  if (!toc || *toc != pack.version) {
    return Damaged{fmt::format(msg::toc_says_expected, pack.folder, archive::optional_version_text(toc), pack.version)};
  }
  auto counted = count_files(folder);
  if (!counted) return Damaged{counted.error().text};
  // Count and summed length must both match; e.g. the same 40 files with one grown by 10 bytes is
  // Damaged, though the message then shows equal counts.
  if (counted->first == receipt->files && counted->second == receipt->bytes) return Current{};
  return Damaged{fmt::format(msg::files_found, counted->first, receipt->files)};
}

std::string_view pack_state_name(const PackState& state) {
  struct Name {
    std::string_view operator()(const NotInstalled&) const { return "NotInstalled"; }
    std::string_view operator()(const Current&) const { return "Current"; }
    std::string_view operator()(const Outdated&) const { return "Outdated"; }
    std::string_view operator()(const Damaged&) const { return "Damaged"; }
  };
  return std::visit(Name{}, state);
}

}  // namespace pack
