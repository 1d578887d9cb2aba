/*
 * Builds the update check's answer. It fetches the release manifest, reads the installed guide
 * version from the settings' AddOns folder, and reports the state of each usable pack.
 * manifest_json and pack_json turn manifest records into Json objects, and check_latest_body puts
 * them together with is_newer's verdict. Only the manifest fetch can fail the call; a missing
 * AddOns folder or install context only leaves "installed" empty and the packs not installed.
 */
#include "commands/check_latest.h"

#include "commands/pack.h"
#include "commands/results.h"
#include "net/fetch_manifest.h"
#include "pack/pack.h"
#include "settings/settings.h"

namespace commands {

bool is_newer(const std::string& published, const std::optional<std::string>& installed) {
  // Equal versions are not newer: published "1.2" against installed "1.2" compares equal, not
  // greater, and gives false.
  return !installed || manifest::compare_versions(published, *installed) == std::strong_ordering::greater;
}

Json manifest_json(const manifest::Manifest& m) {
  Json out = Json::object();
  json_put_u32(out, "schema", m.schema);
  json_put_str(out, "channel", m.channel);
  json_put_str(out, "version", m.version);
  json_put_str(out, "date", m.date);
  json_put_str(out, "notes", m.notes);
  json_put_file_entry(out, m.file);
  json_put_str_list(out, "folders", m.folders);
  json_put_interface(out, m.interface_version);
  json_put_opt_str(out, "managerMin", m.manager_min);
  // With no packs in the manifest, the "packs" member is left out rather than written as an empty
  // array.
  if (!m.packs.empty()) json_put_packs(out, m.packs);
  return out;
}

Json pack_json(const manifest::PackEntry& pack, const std::optional<paths::InstallContext>& ctx) {
  Json out = Json::object();
  json_put_str(out, "id", pack.id);
  json_put_str(out, "name", pack.name);
  json_put_str(out, "version", pack.version);
  json_put_str(out, "notes", pack.notes);
  json_put_u64(out, "size", pack.file.size);
  // Without an install context the state is NotInstalled and "managed" is false; with one,
  // "managed" depends on whether a receipt for this pack id can be read from the data folder.
  out["state"] = pack_state_json(ctx ? pack::pack_state(*ctx, pack) : pack::PackState{pack::NotInstalled{}});
  json_put_bool(out, "managed", ctx && pack::read_receipt(ctx->data_dir, pack.id).has_value());
  return out;
}

std::expected<Json, Error> check_latest_body(const net::ReleaseSite& site) {
  auto release = net::fetch_manifest(site);
  if (!release) return std::unexpected(release.error());

  const auto loaded = settings::load_settings(paths::data_dir());
  std::optional<std::string> installed;
  // When no AddOns folder is detected, `installed` stays empty, so is_newer answers yes.
  if (auto addons = paths::detect_addons(loaded.addons_path)) installed = paths::installed_addon_version(*addons);

  // Without an AddOns folder the packs are simply not installed; that is no failure here.
  std::optional<paths::InstallContext> ctx;
  if (auto made = paths::install_context(loaded)) ctx = std::move(*made);

  Json packs = Json::array();
  // Only usable packs are listed here, while the manifest's own "packs" member lists every pack
  // that was read.
  for (const manifest::PackEntry& pack : manifest::usable_packs(release->packs)) packs.push_back(pack_json(pack, ctx));

  Json result = Json::object();
  json_put_opt_str(result, "installed", installed);
  result["manifest"] = manifest_json(*release);
  json_put_bool(result, "newer", is_newer(release->version, installed));
  result["packs"] = std::move(packs);
  return result;
}

}  // namespace commands
