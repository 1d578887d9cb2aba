#pragma once

// Matching a command name and running its handler task against a table of bodies.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/bodies.h"
#include "commands/invoke.h"

namespace commands {

enum class Command {
  get_state,
  set_addons_path,
  set_options,
  check_latest,
  run_update,
  run_pack_update,
  verify_pack,
  rollback,
  lua_check,
  learn_preview,
  run_harvest,
  harvest_folder,
  settings_info,
  settings_backup,
  settings_backup_contents,
  settings_restore_plan,
  settings_restore,
  settings_undo,
};

// The command of exactly this name (bytes, case and all), or nothing.
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command command);

// invoke_handler over the given table, which the calls keep alive until they are settled.
bool invoke_with(std::shared_ptr<const Bodies> bodies, std::string_view name, std::string args_json,
                 Responder responder, EventSink events);

}  // namespace commands
