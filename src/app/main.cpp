// Start-up: the one piece of housekeeping (an interrupted install is put right while no window
// exists yet), then the window, whose event loop owns the main thread until it closes.

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>

#include "app/messages.h"
#include "commands/invoke.h"
#include "commands/startup.h"
#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/window.h"

int main() {
  if (sodium_init() < 0) commands::exit_app_failed(app::msg::no_random_source);

  commands::recover_at_start();

  std::optional<shell::AppContext> context;
  commands::build_context_on_thread([&context]() -> std::expected<void, std::string> {
    context = shell::build_app_context(shell::embedded_assets());
    return {};
  });

  auto built = shell::build_app(*context, shell::Backend{commands::invoke_handler, commands::not_found_text});
  if (!built) commands::exit_app_failed(built.error().text);

  const int code = shell::run_app();
  // Command tasks may still be running on their threads; end the process without tearing down
  // what they use. Every command has saved what it changed before it answered.
  std::fflush(nullptr);
  std::_Exit(code);
}
