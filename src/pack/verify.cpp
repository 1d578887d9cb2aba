/*
 * Compares the installed pack folder with the file tree recorded in its receipt and lists each
 * missing, changed or extra file. The manifest is used only to find the pack's id and folder; the
 * version reported is the receipt's.
 */
#include "pack/install.h"

#include <system_error>

#include <fmt/format.h>

#include "net/fetch_manifest.h"
#include "pack/messages.h"

namespace pack {
namespace {

std::vector<std::string> differences(const std::map<std::string, TreeEntry>& recorded,
                                     const std::map<std::string, TreeEntry>& found) {
  // Recorded paths come first in map order, then extras; e.g. recorded {a, b} and found {b
  // changed, c} give missing a, changed b, extra c.
  std::vector<std::string> problems;
  for (const auto& [path, entry] : recorded) {
    const auto it = found.find(path);
    if (it == found.end()) problems.push_back(fmt::format(msg::missing, path));
    else if (it->second != entry) problems.push_back(fmt::format(msg::changed, path));
  }
  for (const auto& [path, entry] : found) {
    if (!recorded.contains(path)) problems.push_back(fmt::format(msg::extra_file, path));
  }
  return problems;
}

}  // namespace

std::expected<VerifyReport, Error> verify_pack(const paths::InstallContext& ctx, const std::string& id,
                                               const net::ReleaseSite& site) {
  auto fetched = net::fetch_manifest(site);
  if (!fetched) return std::unexpected(fetched.error());
  auto pack = manifest::find_pack(fetched->packs, id);
  if (!pack) return std::unexpected(pack.error());
  const auto receipt = read_receipt(ctx.data_dir, pack->id);
  // Without a receipt there is no recorded tree, so verification fails rather than reporting every
  // file as extra.
  if (!receipt) return std::unexpected(Error{msg::nothing_to_verify});
  const fs::path folder = ctx.addons_dir / pack->folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(Error{fmt::format(msg::not_installed, pack->folder)});
  auto tree = tree_of(folder);
  if (!tree) return std::unexpected(tree.error());
  return VerifyReport{pack->id, receipt->version, tree->entries.size(), differences(receipt->tree, tree->entries)};
}

}  // namespace pack
