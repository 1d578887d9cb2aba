#pragma once

// The update check: what the release website publishes, which guide version is installed, whether
// the published one is newer, and the state of every usable optional pack. Reads only.

#include <expected>
#include <optional>
#include <string>

#include "manifest/manifest.h"
#include "net/release_site.h"
#include "paths/paths.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

// {"installed", "manifest", "newer", "packs"} (keys in byte order at every depth), or the manifest
// fetch's sentence, the only failure.
std::expected<Json, Error> check_latest_body(const net::ReleaseSite& site);

// Yes when nothing is installed, else when the published version orders above the installed one.
bool is_newer(const std::string& published, const std::optional<std::string>& installed);

// The manifest as the page reads it; "packs" (every pack read, usable or not) only when there is one.
Json manifest_json(const manifest::Manifest& m);

// One usable pack with its state and whether the program's own record of it exists.
Json pack_json(const manifest::PackEntry& pack, const std::optional<paths::InstallContext>& ctx);

}  // namespace commands
