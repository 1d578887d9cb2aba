/*
 * Turns the pack update and verify work into command results. Each body builds an install context
 * from freshly loaded settings, calls into pack, and converts what pack reports into a Json
 * object, whose keys end up in byte order. The update body first takes the operation lock, and its
 * guard lives until the return, so the whole update runs under it; verification takes no lock.
 * Progress from the update becomes pack-progress events only when an event sink is present.
 */
#include "commands/pack.h"

#include <utility>

#include "commands/results.h"
#include "paths/game.h"
#include "paths/messages.h"
#include "settings/settings.h"

namespace commands {
namespace {

// With no listener, an empty ProgressSink is returned instead of a wrapper around an empty
// EventSink. The sink is captured by copy because the returned function is called after this
// function has returned.
pack::ProgressSink progress_events(const EventSink& events) {
  if (!events) return {};
  return [events](const pack::Progress& p) {
    Json payload = Json::object();
    json_put_str(payload, "id", p.id);
    json_put_str(payload, "phase", p.phase);
    json_put_u64(payload, "done", p.done);
    json_put_u64(payload, "total", p.total);
    // Each report is sent as compact text; because Json orders keys, they come out as done, id,
    // phase, total whatever the order of the puts above.
    events(pack_progress_event, jsonw::compact(payload));
  };
}

}  // namespace

Json pack_result_json(const pack::PackReport& report, bool skipped) {
  Json r = Json::object();
  json_put_str(r, "id", report.id);
  json_put_str(r, "version", report.version);
  // previous becomes null when the report has none, so the key is always present.
  json_put_opt_str(r, "previous", report.previous);
  json_put_u64(r, "files", report.files);
  json_put_str_list(r, "steps", report.steps);
  Json out = Json::object();
  out["report"] = std::move(r);
  json_put_bool(out, "skipped", skipped);
  return out;
}

Json pack_state_json(const pack::PackState& state) {
  Json out = Json::object();
  // Every state gets its name; only the Outdated and Damaged branches add a detail object, so
  // NotInstalled and Current answer with the name alone.
  json_put_state(out, pack::pack_state_name(state));
  Json detail = Json::object();
  if (const auto* outdated = std::get_if<pack::Outdated>(&state)) {
    json_put_str(detail, "installed", outdated->installed);
    out["detail"] = std::move(detail);
  } else if (const auto* damaged = std::get_if<pack::Damaged>(&state)) {
    json_put_str(detail, "reason", damaged->reason);
    out["detail"] = std::move(detail);
  }
  return out;
}

std::expected<Json, Error> run_pack_update_with(const paths::InstallContext& ctx, const std::string& id,
                                                pack::Reinstall reinstall, const net::ReleaseSite& site,
                                                const EventSink& events) {
  // On failure, the pack's error is passed through unchanged, and no result object is built.
  auto updated = pack::update_pack(ctx, id, reinstall, site, progress_events(events));
  if (!updated) return std::unexpected(updated.error());
  return pack_result_json(updated->report, updated->skipped);
}

std::expected<Json, Error> run_pack_update_body(const std::string& id, pack::Reinstall reinstall,
                                                const net::ReleaseSite& site, const EventSink& events) {
  // The guard lives until the function returns, so the settings load, the context and the update
  // all run under the lock; a second locked operation meanwhile gets paths::msg::busy.
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{paths::msg::busy});
  // Settings are read on every call, so a changed setting takes effect on the next update without
  // a restart.
  auto ctx = paths::install_context(settings::load_settings(paths::data_dir()));
  if (!ctx) return std::unexpected(ctx.error());
  return run_pack_update_with(*ctx, id, reinstall, site, events);
}

std::expected<Json, Error> verify_pack_with(const paths::InstallContext& ctx, const std::string& id,
                                            const net::ReleaseSite& site) {
  // Only the pack's fields are copied; the problems list keeps the order verify_pack gave it.
  auto verified = pack::verify_pack(ctx, id, site);
  if (!verified) return std::unexpected(verified.error());
  Json out = Json::object();
  json_put_str(out, "id", verified->id);
  json_put_str(out, "version", verified->version);
  json_put_u64(out, "files", verified->files);
  json_put_str_list(out, "problems", verified->problems);
  return out;
}

std::expected<Json, Error> verify_pack_body(const std::string& id, const net::ReleaseSite& site) {
  auto ctx = paths::install_context(settings::load_settings(paths::data_dir()));
  if (!ctx) return std::unexpected(ctx.error());
  return verify_pack_with(*ctx, id, site);
}

}  // namespace commands
