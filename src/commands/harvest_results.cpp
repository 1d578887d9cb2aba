/*
 * Converts a harvest outcome into run_harvest's free-form JSON answer and provides the body that
 * produces it. Per-kind helpers build the nested lists of crash dumps, taint logs and log matches.
 * harvest_logs_json and compare_json build their objects, and harvest_result_json nests them under
 * "compare" and "harvest" with the summary. run_harvest_body loads the settings, resolves the
 * AddOns folder and runs harvest_and_compare with the system clock, passing back any failure as
 * the error. The order in which members are put does not matter, since free-form results are
 * written with keys in byte order.
 */
#include "commands/harvest_results.h"

#include "commands/results.h"
#include "harvest/harvest_dir.h"
#include "paths/paths.h"
#include "settings/settings.h"

namespace commands {

void json_put_log_counts(Json& object, std::string_view key, const harvest::LogCounts& counts) {
  Json c = Json::object();
  json_put_u64(c, "lua", counts.lua);
  json_put_u64(c, "error", counts.error);
  json_put_u64(c, "taint", counts.taint);
  // The key keeps its spaces and capitals exactly as written.
  json_put_u64(c, "World transfer aborted", counts.world_transfer_aborted);
  json_put_value(object, key, std::move(c));
}

void json_put_log_matches(Json& object, std::span<const harvest::LogMatch> matches) {
  // Each list is built in full and then stored under its fixed key, one object per input record,
  // in input order.
  std::vector<Json> list;
  for (const harvest::LogMatch& m : matches) {
    Json item = Json::object();
    json_put_str(item, "file", m.file);
    json_put_str(item, "path", m.path);
    json_put_str(item, "mtime", m.mtime);
    json_put_u64(item, "matches", m.matches);
    // Each match carries its own counts object, built by the same helper that writes the top-level
    // "logCounts".
    json_put_log_counts(item, "counts", m.counts);
    json_put_str_list(item, "samples", m.samples);
    list.push_back(std::move(item));
  }
  json_put_value_list(object, "logMatches", list);
}

void json_put_crash_dumps(Json& object, std::span<const harvest::CrashDump> dumps) {
  std::vector<Json> list;
  for (const harvest::CrashDump& d : dumps) {
    Json item = Json::object();
    json_put_str(item, "path", d.path);
    json_put_str(item, "relative", d.relative);
    json_put_u64(item, "size", d.size);
    json_put_str(item, "mtime", d.mtime);
    json_put_str(item, "sha256", d.sha256);
    json_put_str(item, "where", d.where);
    list.push_back(std::move(item));
  }
  json_put_value_list(object, "crashDumps", list);
}

void json_put_taint_logs(Json& object, std::span<const harvest::TaintLog> logs) {
  std::vector<Json> list;
  for (const harvest::TaintLog& t : logs) {
    Json item = Json::object();
    json_put_str(item, "path", t.path);
    json_put_u64(item, "size", t.size);
    json_put_str(item, "mtime", t.mtime);
    json_put_bool(item, "sinceOk", t.since_ok);
    json_put_u64(item, "tailLines", t.tail_lines);
    json_put_str_list(item, "tail", t.tail);
    list.push_back(std::move(item));
  }
  json_put_value_list(object, "taintLogs", list);
}

Json harvest_logs_json(const harvest::HarvestLogs& logs) {
  Json o = Json::object();
  json_put_str(o, "stamp", logs.stamp);
  json_put_str(o, "harvestedAt", logs.harvested_at);
  json_put_str(o, "since", logs.since);
  json_put_bool(o, "afterInstall", logs.after_install);
  // The game root may be unknown, so it goes through the optional writer, unlike the other paths.
  json_put_opt_str(o, "wowRoot", logs.wow_root);
  json_put_str(o, "foreverRoot", logs.forever_root);
  json_put_str(o, "wtfPath", logs.wtf_path);
  json_put_u64(o, "fileCount", logs.file_count);
  json_put_crash_dumps(o, logs.crash_dumps);
  json_put_taint_logs(o, logs.taint_logs);
  json_put_log_matches(o, logs.log_matches);
  json_put_log_counts(o, "logCounts", logs.log_counts);
  json_put_u64(o, "logMatchCount", logs.log_match_count);
  return o;
}

Json compare_json(const harvest::CompareResult& c) {
  Json o = Json::object();
  // The comparison's keys are snake_case, unlike the camelCase keys of the logs object.
  json_put_u64(o, "quests_old", c.quests_old);
  json_put_u64(o, "quests_new", c.quests_new);
  json_put_list(o, "quests_added", c.quests_added);
  json_put_list(o, "quests_removed", c.quests_removed);
  json_put_list(o, "quests_changed", c.quests_changed);
  json_put_world(o, c.world);
  json_put_value_list(o, "characters", c.characters);
  json_put_value_list(o, "new_errors", c.new_errors);
  json_put_baseline_count(o, c.baseline_count);
  json_put_bool(o, "baseline_increased", c.baseline_increased);
  json_put_value_list(o, "new_bugs", c.new_bugs);
  json_put_u64(o, "crash_dumps", c.crash_dumps);
  json_put_bool(o, "has_new_errors", c.has_new_errors);
  json_put_bool(o, "quest_drops", c.quest_drops);
  return o;
}

Json harvest_result_json(const harvest::HarvestOutcome& outcome) {
  // The harvest object is completed first and then moved into the result under "harvest".
  Json harvest = Json::object();
  json_put_str(harvest, "dir", outcome.harvest.dir);
  json_put_str(harvest, "zip", outcome.harvest.zip);
  json_put_str_list(harvest, "files", outcome.harvest.files);
  json_put_value(harvest, "logs", harvest_logs_json(outcome.harvest.logs));
  Json result = Json::object();
  json_put_value(result, "compare", compare_json(outcome.compare));
  json_put_value(result, "harvest", std::move(harvest));
  json_put_str(result, "summary", outcome.summary);
  return result;
}

FreeResult run_harvest_body(bool after_install) {
  const settings::Settings settings = settings::load_settings(paths::data_dir());
  // The harvest folder comes from harvest_dir and does not depend on the settings.
  const auto folder = harvest::harvest_dir();
  auto addons = paths::resolve_addons(settings);
  // When the AddOns folder cannot be resolved, nothing is harvested and its error is the result.
  if (!addons) return std::unexpected(std::move(addons.error()));
  // The after_install flag is passed through unchanged, and the system clock supplies the
  // harvest's times.
  auto outcome = harvest::harvest_and_compare(*addons, folder, after_install, timefmt::system_clock());
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return harvest_result_json(*outcome);
}

}  // namespace commands
