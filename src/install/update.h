#pragma once

// The guide update: brings the installed guide to the version the release website publishes,
// through the checked download, the staged build, a backup, the journalled swap and a
// verification by hash, and reports the steps taken and the outcome of sharing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "net/release_site.h"
#include "paths/paths.h"
#include "util/json_write.h"

namespace install {

namespace fs = std::filesystem;

// What one update runs against.
struct UpdateEnv {
  fs::path data_dir;
  net::ReleaseSite site;
  // Asked in place of the install context's own game probe when set.
  paths::GameProbe game_probe;
};

// The body of run_update. `share` is the answer of the consent dialog (none when the page did not
// ask); with an answer, it and `consent_text_version` are saved before anything else happens, so
// the choice stays even when the update fails. Takes the operation lock for the whole run.
// Gives {"learn": …, "report": {"backup", "files", "previous", "steps", "version"}} (keys in byte
// order), or the sentence to show.
std::expected<Json, std::string> run_update_body(std::optional<bool> share,
                                                 std::optional<std::uint32_t> consent_text_version,
                                                 const net::ReleaseSite& site);

// The same against a given data folder and game probe.
std::expected<Json, std::string> run_update_in(const UpdateEnv& env, std::optional<bool> share,
                                               std::optional<std::uint32_t> consent_text_version);

}  // namespace install
