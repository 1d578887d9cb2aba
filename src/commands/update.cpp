/*
 * Runs the guide update behind the operation lock and turns its report and the sharing outcome
 * into JSON. run_update_in takes the lock and saves any consent answer. It then builds the install
 * context from those settings, points the context at env's data folder and optional game probe,
 * and runs the update. Last it shares learning data using the settings loaded at the start.
 * run_update_body does the same with the real data folder and the context's own probe.
 */
#include "commands/update.h"

#include <type_traits>
#include <utility>

#include "commands/results.h"
#include "install/update.h"
#include "paths/game.h"
#include "paths/messages.h"
#include "settings/settings.h"
#include "util/utf8.h"

namespace commands {
namespace {

// Saves the dialog's answer at once, so it is kept whatever happens next; gives the settings the
// update goes on with.
std::expected<settings::Settings, Error> settings_with_answer(const fs::path& data_dir, std::optional<bool> share,
                                                              std::optional<std::uint32_t> consent) {
  // Without an answer nothing is written, and the settings are read as they stand.
  if (!share) return settings::load_settings(data_dir);
  return settings::update_settings(data_dir, [&](settings::Settings& s) {
    s.learn_share = *share;
    s.consent_text_version = consent;  // no version with the answer clears the stored one
  });
}

Json report_json(const install::UpdateReport& report) {
  Json out = Json::object();
  json_put_str(out, "version", report.version);
  json_put_opt_str(out, "previous", report.previous);
  json_put_opt_str(out, "backup", report.backup);
  json_put_u64(out, "files", report.files);
  json_put_str_list(out, "steps", report.steps);
  return out;
}

}  // namespace

std::expected<Json, Error> run_update_in(const UpdateEnv& env, std::optional<bool> share,
                                         std::optional<std::uint32_t> consent_text_version) {
  // When the lock cannot be taken, the call ends at once with the busy sentence, before any
  // setting is saved.
  auto guard = paths::busy_lock().try_take();
  if (!guard) return std::unexpected(Error{paths::msg::busy});

  // The sharing decision rests on these settings, not on whatever the file holds at the end.
  auto loaded = settings_with_answer(env.data_dir, share, consent_text_version);
  if (!loaded) return std::unexpected(loaded.error());

  auto ctx = paths::install_context(*loaded);
  if (!ctx) return std::unexpected(ctx.error());
  // The update's data folder becomes env's, replacing the one the context worked out.
  ctx->data_dir = env.data_dir;
  // An empty probe in env leaves the context's own probe in place.
  if (env.game_probe) ctx->game_probe = env.game_probe;

  auto report = install::update_guide(*ctx, env.site);
  // A failed update returns here, so sharing never runs after a failure.
  if (!report) return std::unexpected(report.error());

  Json result = Json::object();
  result["report"] = report_json(*report);
  // Sharing uses *loaded, the settings as they were after the answer was saved, not a fresh read
  // of the file.
  result["learn"] = learn_outcome_json(learn::share_learning_data(*loaded, ctx->addons_dir));
  return result;
}

std::expected<Json, Error> run_update_body(std::optional<bool> share, std::optional<std::uint32_t> consent_text_version,
                                           const net::ReleaseSite& site) {
  return run_update_in(UpdateEnv{paths::data_dir(), site, {}}, share, consent_text_version);
}

OrderedJson update_report_json(const install::UpdateReport& report) {
  // Unlike report_json, missing optionals are written as explicit nulls, and keys keep insertion
  // order.
  OrderedJson out;
  out["version"] = report.version;
  out["previous"] = report.previous ? OrderedJson(*report.previous) : OrderedJson(nullptr);
  out["backup"] = report.backup ? OrderedJson(*report.backup) : OrderedJson(nullptr);
  out["files"] = report.files;
  out["steps"] = report.steps;
  return out;
}

Json learn_outcome_json(const learn::LearnOutcome& outcome) {
  // Outcomes without data become bare strings, and outcomes with data become single-key objects.
  // For example, Sent with 120 bytes and status 200 gives {"Sent":{"bytes":120,"status":200}}.
  return std::visit(
      [](const auto& o) -> Json {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, learn::NotOptedIn>) {
          return "NotOptedIn";
        } else if constexpr (std::is_same_v<T, learn::NothingToSend>) {
          return "NothingToSend";
        } else if constexpr (std::is_same_v<T, learn::Sent>) {
          Json sent = Json::object();
          sent["bytes"] = o.bytes;
          sent["status"] = o.status;
          Json wrapped = Json::object();
          wrapped["Sent"] = std::move(sent);
          return wrapped;
        } else {
          Json wrapped = Json::object();
          wrapped["Failed"] = utf8::lossy(o.text);
          return wrapped;
        }
      },
      outcome);
}

}  // namespace commands
