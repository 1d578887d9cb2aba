// Start-up: the one piece of housekeeping (an interrupted install is put right while no window
// exists yet), then the window, whose event loop owns the main thread until it closes.

#include <fmt/format.h>
#include <pthread.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "commands/invoke.h"
#include "shell/app_context.h"
#include "shell/assets.h"
#include "shell/messages.h"
#include "shell/window.h"

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;
constexpr int failure_exit_code = 101;

struct ContextJob {
  const shell::AssetTable* assets;
  std::optional<shell::AppContext> context;
};

void* make_app_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = shell::build_app_context(*job->assets);
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

[[noreturn]] void stop(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(failure_exit_code);
}

// The context is built on a thread of its own with a large stack, and waited for at once.
shell::AppContext build_context_on_large_stack(const shell::AssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, make_app_context, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) stop(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
  pthread_join(thread, nullptr);
  if (!job.context) stop("the application context failed during creation");
  return std::move(*job.context);
}

}  // namespace

int main() {
  if (sodium_init() < 0) stop("the random source could not be set up");

  // TODO(startup): steps before the window, once commands/startup.h lands.

  const auto context = build_context_on_large_stack(shell::embedded_assets());
  auto built = shell::build_app(context, shell::Backend{commands::invoke_handler, commands::not_found_text});
  if (!built) stop(fmt::format(shell::msg::app_failed, built.error().text));

  const int code = shell::run_app();
  // Command tasks may still be running on their threads; end the process without tearing down
  // what they use. Every command has saved what it changed before it answered.
  std::fflush(nullptr);
  std::_Exit(code);
}
