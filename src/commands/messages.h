#pragma once

// Every sentence the command surface itself can answer with.

namespace commands::msg {

inline constexpr char not_found[] = "Command {} not found";
// Key, command, the JSON reader's description of the fault.
inline constexpr char argument_error[] = "invalid argument \"{}\" for command {}: {}";
// Command, the JSON reader's description: the argument text is not JSON at all.
inline constexpr char arguments_unreadable[] = "invalid arguments for command {}: {}";
inline constexpr char missing_field[] = "missing field `{}`";
// Command, the message the failure carried.
inline constexpr char task_failed[] = "the {} task failed: {}";
inline constexpr char task_failed_silent[] = "the {} task failed without a message";
inline constexpr char not_built[] = "{} is not available in this build yet.";
inline constexpr char not_addons_folder[] = "That is not an existing ...\\Interface\\AddOns folder.";

// Start-up.
inline constexpr char no_context_thread[] = "unable to create thread with 8MiB stack: {}";
inline constexpr char context_failed[] = "the application context failed during creation: {}";
inline constexpr char app_failed[] = "error while running Tamsel's Zozir Manager: {}";

}  // namespace commands::msg
