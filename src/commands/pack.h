#pragma once

// The run_pack_update and verify_pack commands: the operation lock, the settings and context,
// the pack's work, its progress as "pack-progress" events, and the JSON of what it reports.

#include <expected>
#include <string>

#include "commands/invoke.h"
#include "net/release_site.h"
#include "pack/install.h"
#include "pack/pack.h"
#include "paths/paths.h"
#include "util/error.h"
#include "util/json_write.h"

namespace commands {

inline constexpr char pack_progress_event[] = "pack-progress";

// {"report": {...}, "skipped": …}, every object's keys in byte order.
Json pack_result_json(const pack::PackReport& report, bool skipped);

// {"state": name} plus, for Outdated and Damaged, "detail": {"installed": …} or {"reason": …}.
Json pack_state_json(const pack::PackState& state);

// The update in a given context, its progress sent as "pack-progress" events with the payload
// {"done", "id", "phase", "total"}. Takes no lock.
std::expected<Json, Error> run_pack_update_with(const paths::InstallContext& ctx, const std::string& id,
                                                pack::Reinstall reinstall, const net::ReleaseSite& site,
                                                const EventSink& events);

// The body of run_pack_update: takes the operation lock, builds the context from the settings and
// runs the above.
std::expected<Json, Error> run_pack_update_body(const std::string& id, pack::Reinstall reinstall,
                                                const net::ReleaseSite& site, const EventSink& events);

// {"files", "id", "problems", "version"}.
std::expected<Json, Error> verify_pack_with(const paths::InstallContext& ctx, const std::string& id,
                                            const net::ReleaseSite& site);

// The body of verify_pack: builds the context from the settings and runs the above. Takes no lock.
std::expected<Json, Error> verify_pack_body(const std::string& id, const net::ReleaseSite& site);

}  // namespace commands
