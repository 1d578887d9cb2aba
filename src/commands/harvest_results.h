#pragma once

// The result of run_harvest: the harvest, its comparison and the summary as one free-form value,
// and the body that makes it.

#include <span>
#include <string_view>

#include "commands/bodies.h"
#include "harvest/collect.h"
#include "harvest/run.h"
#include "util/json_write.h"

namespace commands {

// `key`: {"World transfer aborted", "error", "lua", "taint"}.
void json_put_log_counts(Json& object, std::string_view key, const harvest::LogCounts& counts);
// "logMatches": one object per file with "counts", "file", "matches", "mtime", "path", "samples".
void json_put_log_matches(Json& object, std::span<const harvest::LogMatch> matches);
// "crashDumps": one object per file with "mtime", "path", "relative", "sha256", "size", "where".
void json_put_crash_dumps(Json& object, std::span<const harvest::CrashDump> dumps);
// "taintLogs": one object per log with "mtime", "path", "sinceOk", "size", "tail", "tailLines".
void json_put_taint_logs(Json& object, std::span<const harvest::TaintLog> logs);

// The members of logs.json, in byte order.
Json harvest_logs_json(const harvest::HarvestLogs& logs);
// The comparison's fourteen members, in byte order.
Json compare_json(const harvest::CompareResult& compare);
// {"compare", "harvest": {"dir", "files", "logs", "zip"}, "summary"}.
Json harvest_result_json(const harvest::HarvestOutcome& outcome);

// The body of run_harvest: the settings' AddOns folder harvested into the harvest folder and
// compared with the previous harvest.
FreeResult run_harvest_body(bool after_install);

}  // namespace commands
