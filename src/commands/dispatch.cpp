/*
 * Turns a named invoke call into a handler task and settles it once. invoke_with matches the name,
 * packs the settler, event sink, argument text and body table into a shared Call, and spawns
 * handle on the task runtime. handle parses the arguments, reads each command's fields and then
 * either runs the body on the blocking pool through run_blocking or, for lua_check and
 * harvest_folder, calls it inline. The answer overloads choose how each result type becomes JSON.
 * Exceptions thrown along the way become task_failed rejections through reject_failed_task.
 */
#include "commands/dispatch.h"

#include <array>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/messages.h"
#include "commands/runtime.h"
#include "commands/settle.h"
#include "util/utf8.h"

namespace commands {

namespace {

// In the order of the Command enumerators.
constexpr std::array<std::string_view, 18> names{
    "get_state",     "set_addons_path", "set_options",   "check_latest",
    "run_update",    "run_pack_update", "verify_pack",   "rollback",
    "lua_check",     "learn_preview",   "run_harvest",   "harvest_folder",
    "settings_info", "settings_backup", "settings_backup_contents",
    "settings_restore_plan", "settings_restore", "settings_undo",
};

// One call from the moment a handler task owns it until it is settled.
struct Call {
  Command command;
  std::string args_json;
  Settler settler;
  EventSink events;
  // Held by shared pointer so the table stays alive until the call is settled, even after the
  // caller drops its own pointer.
  std::shared_ptr<const Bodies> bodies;

  std::string_view name() const { return command_name(command); }
};
using CallPtr = std::shared_ptr<Call>;

// Rethrowing is how the failure's message is recovered: a std::exception gives its what() text,
// converted lossily to UTF-8, and anything else gives the message naming only the command.
void reject_failed_task(const Call& call, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    call.settler.reject(fmt::format(msg::task_failed, call.name(), utf8::lossy(e.what())));
  } catch (...) {
    call.settler.reject(fmt::format(msg::task_failed_silent, call.name()));
  }
}

// Writes a result as compact JSON; a failure to write rejects with the writer's own text.
template <class Value>
void resolve_json(const Call& call, const Value& value) {
  std::string text;
  try {
    // The return after reject keeps a serialization failure from also resolving, so the settler is
    // used once.
    text = jsonw::compact(value);
  } catch (const std::exception& e) {
    call.settler.reject(utf8::lossy(e.what()));
    return;
  }
  call.settler.resolve(std::move(text));
}

void answer(const Call& call, RecordResult result) {
  // void(...) lets the reject call be the single returned statement of a void function.
  if (!result) return void(call.settler.reject(std::move(result.error().text)));
  resolve_json(call, *result);
}

void answer(const Call& call, FreeResult result) {
  if (!result) return void(call.settler.reject(std::move(result.error().text)));
  resolve_json(call, *result);
}

void answer(const Call& call, TextResult result) {
  if (!result) return void(call.settler.reject(std::move(result.error().text)));
  // The text is already JSON, so it is resolved as is, unlike the plain string overload below,
  // which wraps its text as a JSON string.
  call.settler.resolve(std::move(result->text));
}

void answer(const Call& call, std::expected<std::string, Error> result) {
  if (!result) return void(call.settler.reject(std::move(result.error().text)));
  resolve_json(call, Json(std::move(*result)));
}

void answer(const Call& call, std::expected<std::vector<std::string>, Error> result) {
  if (!result) return void(call.settler.reject(std::move(result.error().text)));
  // The list of texts becomes a JSON array of strings.
  resolve_json(call, Json(std::move(*result)));
}

// Sending an event is best effort: no sink, or one that fails, never disturbs the body.
EventSink best_effort(EventSink sink) {
  // The wrapped sink is checked on every send, and anything it throws is swallowed so the body
  // never sees it.
  return [sink = std::move(sink)](std::string_view event, std::string payload) {
    if (!sink) return;
    try {
      sink(event, std::move(payload));
    } catch (...) {
    }
  };
}

void reject_not_built(const Call& call) { call.settler.reject(fmt::format(msg::not_built, call.name())); }

// Runs the body on the blocking pool; the worker thread is free again at once, and the job
// settles the call when the body has ended.
template <class Result, class... Params, class... Args>
void run_blocking(const CallPtr& call, const std::function<Result(Params...)>& body, Args&&... args) {
  // An empty slot is rejected at once, and no job is spawned.
  if (!body) return reject_not_built(*call);
  // Each argument is captured by value into the job and moved into the body when the job runs;
  // capturing `call` keeps the Call alive after handle returns.
  auto job = [call, body, ... values = std::forward<Args>(args)]() mutable {
    // Holding the result in an optional lets answer run outside the try, so only throws from the
    // body itself are reported as task failures.
    std::optional<Result> result;
    try {
      result.emplace(body(std::move(values)...));
    } catch (...) {
      return reject_failed_task(*call, std::current_exception());
    }
    answer(*call, std::move(*result));
  };
  // If no blocking thread can be started, the job never runs, so the call is rejected here with a
  // fixed reason.
  if (!runtime::spawn_blocking(std::move(job))) {
    call->settler.reject(fmt::format(msg::task_failed, call->name(), "no thread could be started"));
  }
}

// Ends the handler on an argument error.
#define ZVT_READ(var, expr)                                          \
  auto var = (expr);                                                 \
  if (!var) return void(call->settler.reject(std::move(var.error().text)))

void handle(const CallPtr& call) {
  // Unreadable argument text rejects the call before any field is read or any body is run.
  auto parsed = parse_arguments(call->name(), call->args_json);
  if (!parsed) return void(call->settler.reject(std::move(parsed.error().text)));
  const Arguments args(call->name(), *parsed);
  const Bodies& b = *call->bodies;

  switch (call->command) {
    case Command::get_state:
      return run_blocking(call, b.get_state);
    case Command::set_addons_path: {
      ZVT_READ(path, args.text("path"));
      return run_blocking(call, b.set_addons_path, std::move(*path));
    }
    case Command::set_options: {
      ZVT_READ(auto_update, args.optional_yes_no("autoUpdate"));
      ZVT_READ(learn_share, args.optional_yes_no("learnShare"));
      ZVT_READ(consent, args.optional_number("consentTextVersion"));
      // The fields are read in order, and the first failure ends the handler with its error, so
      // later fields are never checked.
      return run_blocking(call, b.set_options, *auto_update, *learn_share, *consent);
    }
    case Command::check_latest:
      return run_blocking(call, b.check_latest);
    case Command::run_update: {
      ZVT_READ(share, args.optional_yes_no("share"));
      ZVT_READ(consent, args.optional_number("consentTextVersion"));
      return run_blocking(call, b.run_update, *share, *consent);
    }
    case Command::run_pack_update: {
      ZVT_READ(id, args.text("id"));
      // Missing or null: an ordinary update, which leaves a current pack alone.
      ZVT_READ(reinstall, args.optional_yes_no("reinstall"));
      // The event sink goes through best_effort, and an absent or null "reinstall" becomes false.
      return run_blocking(call, b.run_pack_update, best_effort(call->events), std::move(*id),
                          reinstall->value_or(false));
    }
    case Command::verify_pack: {
      ZVT_READ(id, args.text("id"));
      return run_blocking(call, b.verify_pack, std::move(*id));
    }
    case Command::rollback: {
      ZVT_READ(id, args.text("id"));
      return run_blocking(call, b.rollback, std::move(*id));
    }
    case Command::lua_check: {
      ZVT_READ(source, args.text("source"));
      // lua_check runs on the handler task: a returned parser error is the rejection text as it
      // stands, and success resolves to the JSON text null.
      if (!b.lua_check) return reject_not_built(*call);
      auto error = b.lua_check(std::move(*source));
      if (error) return void(call->settler.reject(std::move(*error)));
      return resolve_json(*call, Json(nullptr));
    }
    case Command::learn_preview:
      return run_blocking(call, b.learn_preview);
    case Command::run_harvest: {
      ZVT_READ(after_install, args.yes_no("afterInstall"));
      return run_blocking(call, b.run_harvest, *after_install);
    }
    case Command::harvest_folder: {
      if (!b.harvest_folder) return reject_not_built(*call);
      // The path is converted to UTF-8 lossily and answered as a JSON string.
      return resolve_json(*call, Json(utf8::lossy(b.harvest_folder().string())));
    }
    case Command::settings_info:
      return run_blocking(call, b.settings_info);
    case Command::settings_backup: {
      ZVT_READ(include_ui, args.yes_no("includeUi"));
      ZVT_READ(copy_onedrive, args.yes_no("copyOnedrive"));
      return run_blocking(call, b.settings_backup, *include_ui, *copy_onedrive);
    }
    case Command::settings_backup_contents: {
      ZVT_READ(zip, args.text("zip"));
      return run_blocking(call, b.settings_backup_contents, std::move(*zip));
    }
    case Command::settings_restore_plan: {
      ZVT_READ(zip, args.text("zip"));
      ZVT_READ(mapping, args.mapping("mapping"));
      return run_blocking(call, b.settings_restore_plan, std::move(*zip), std::move(*mapping));
    }
    case Command::settings_restore: {
      ZVT_READ(zip, args.text("zip"));
      ZVT_READ(mapping, args.mapping("mapping"));
      ZVT_READ(confirmed, args.yes_no("confirmed"));
      return run_blocking(call, b.settings_restore, std::move(*zip), std::move(*mapping), *confirmed);
    }
    case Command::settings_undo: {
      ZVT_READ(undo_id, args.text("undoId"));
      return run_blocking(call, b.settings_undo, std::move(*undo_id));
    }
  }
}

#undef ZVT_READ

}  // namespace

std::optional<Command> match_command(std::string_view name) {
  // Whole names only, byte for byte: no trimming, no case folding, no prefixes.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The index becomes the Command, so the names array must keep the enumerators' order.
    if (names[i] == name) return static_cast<Command>(i);
  }
  return std::nullopt;
}

std::string_view command_name(Command command) { return names[static_cast<std::size_t>(command)]; }

bool invoke_with(std::shared_ptr<const Bodies> bodies, std::string_view name, std::string args_json,
                 Responder responder, EventSink events) {
  const auto command = match_command(name);
  // An unknown name spawns nothing; the caller is left to reject it with not_found_text.
  if (!command) return false;
  auto call = std::make_shared<Call>(
      Call{*command, std::move(args_json), Settler(std::move(responder)), std::move(events), std::move(bodies)});
  // If spawning itself throws, the call is rejected here, so true always means the call is settled
  // or will be.
  try {
    runtime::spawn([call] {
      try {
        // Exceptions escaping handle, such as from reading arguments, reject the call rather than
        // leave it unsettled.
        handle(call);
      } catch (...) {
        reject_failed_task(*call, std::current_exception());
      }
    });
  } catch (...) {
    reject_failed_task(*call, std::current_exception());
  }
  return true;
}

std::string not_found_text(std::string_view name) { return fmt::format(msg::not_found, name); }

}  // namespace commands
