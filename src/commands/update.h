#pragma once

// The run_update command: the operation lock, the consent answer saved first, the settings and
// context, the guide update, then the sharing step; and the JSON of what an update or a rollback
// reports.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "install/update_report.h"
#include "learn/share.h"
#include "net/release_site.h"
#include "paths/paths.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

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
std::expected<Json, Error> run_update_body(std::optional<bool> share, std::optional<std::uint32_t> consent_text_version,
                                           const net::ReleaseSite& site);

// The same against a given data folder and game probe.
std::expected<Json, Error> run_update_in(const UpdateEnv& env, std::optional<bool> share,
                                         std::optional<std::uint32_t> consent_text_version);

// {"version", "previous", "backup", "files", "steps"} in this order; empty optionals are null.
OrderedJson update_report_json(const install::UpdateReport& report);

// "NotOptedIn", "NothingToSend", {"Sent": {"bytes": …, "status": …}} or {"Failed": "…"}.
Json learn_outcome_json(const learn::LearnOutcome& outcome);

}  // namespace commands
