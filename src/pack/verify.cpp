#include "pack/install.h"

#include <system_error>

#include <fmt/format.h>

#include "commands/results.h"
#include "net/fetch_manifest.h"
#include "pack/messages.h"
#include "settings/settings.h"

namespace pack {
namespace {

std::vector<std::string> differences(const std::map<std::string, TreeEntry>& recorded,
                                     const std::map<std::string, TreeEntry>& found) {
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

std::unexpected<Error> failure(const install::InstallError& e) {
  return std::unexpected(Error{install::install_error_text(e)});
}

}  // namespace

std::expected<Json, Error> verify_pack_with(const paths::InstallContext& ctx, const std::string& id,
                                            const net::ReleaseSite& site) {
  auto fetched = net::fetch_manifest(site);
  if (!fetched) return std::unexpected(fetched.error());
  auto pack = manifest::find_pack(fetched->packs, id);
  if (!pack) return std::unexpected(pack.error());
  const auto receipt = read_receipt(ctx.data_dir, pack->id);
  if (!receipt) return failure(install::message(msg::nothing_to_verify));
  const fs::path folder = ctx.addons_dir / pack->folder;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return failure(install::message(fmt::format(msg::not_installed, pack->folder)));
  auto tree = tree_of(folder);
  if (!tree) return failure(tree.error());

  Json out = Json::object();
  commands::json_put_str(out, "id", pack->id);
  commands::json_put_str(out, "version", receipt->version);
  commands::json_put_u64(out, "files", tree->entries.size());
  commands::json_put_str_list(out, "problems", differences(receipt->tree, tree->entries));
  return out;
}

std::expected<Json, Error> verify_pack_body(const std::string& id, const net::ReleaseSite& site) {
  auto ctx = paths::install_context(settings::load_settings(paths::data_dir()));
  if (!ctx) return std::unexpected(ctx.error());
  return verify_pack_with(*ctx, id, site);
}

}  // namespace pack
