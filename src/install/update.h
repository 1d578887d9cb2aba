#pragma once

// The guide update: brings the installed guide to the version the release website publishes,
// through the checked download, the staged build, a backup, the journalled swap and a
// verification by hash, and reports the steps taken.

#include <expected>

#include "install/update_report.h"
#include "net/release_site.h"
#include "paths/paths.h"
#include "util/error.h"

namespace install {

// Runs in the given context (its data folder holds the downloads, backups and journal; its game
// probe is asked before each step that changes something). Takes no lock and loads no settings.
// Fails with the sentence to show; until the swap, the installed add-on is left untouched.
std::expected<UpdateReport, Error> update_guide(const paths::InstallContext& ctx, const net::ReleaseSite& site);

}  // namespace install
