#pragma once

// What start-up does before the window: replaying an interrupted guide install, clearing what an
// interrupted settings restore left staged, and building the application context on a thread with
// a large stack.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "paths/paths.h"

namespace commands {

// Finds the data folder, loads the settings and, when an AddOns folder is found and the game is
// not running, replays an unfinished guide install and removes the staged files a killed settings
// restore or undo left in WTF. Everything it finds or fails at is dropped silently; it writes no
// file of its own (a fresh install id is not saved).
void recover_at_start();

// The same, with the replay given (the game check has passed when it is called).
using RecoverInstall = std::function<void(const paths::InstallContext&)>;
void recover_at_start(const RecoverInstall& recover);

// What the context thread runs: nothing, or the text of why the context could not be built.
using ContextBuild = std::function<std::expected<void, std::string>()>;

inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Fails with the line start-up
// writes to standard error: the thread could not start, or the build failed (an exception that
// escapes the build counts as a failure carrying its message).
std::expected<void, std::string> run_on_context_thread(const ContextBuild& build);

// run_on_context_thread; on failure writes the line to standard error and exits with code 101.
void build_context_on_thread(const ContextBuild& build);

// Writes "error while running Tamsel's Zozir Manager: {shell error}" to standard error and exits
// with code 101.
[[noreturn]] void exit_app_failed(std::string_view shell_error);

}  // namespace commands
