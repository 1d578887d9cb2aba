/*
 * Runs the steps that come before the window. The recovery pass stops quietly when no AddOns
 * folder is found or the game is running. The context build runs on a new pthread with a large
 * stack and is joined. A failure of the build or of the thread becomes one line on standard error,
 * followed by exit code 101.
 */
#include "commands/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "commands/messages.h"
#include "settings/settings.h"
#include "settings_backup/leftovers.h"
#include "settings_backup/wtf.h"
#include "swap/swap.h"

namespace commands {

namespace {

constexpr int start_failure_code = 101;

[[noreturn]] void fail_start(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(start_failure_code);
}

// Carries the build in and its result out. It lives on the caller's stack, which works only
// because run_on_context_thread joins the thread before reading outcome.
struct ThreadJob {
  const ContextBuild* build;
  std::expected<void, std::string> outcome;
};

void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // Exceptions are caught here because one escaping a thread's start routine would end the
  // process. Each kind becomes the same context_failed line, with "unknown failure" when there is
  // no message.
  try {
    auto r = (*job->build)();
    if (!r) job->outcome = std::unexpected(fmt::format(msg::context_failed, r.error()));
  } catch (const std::exception& e) {
    job->outcome = std::unexpected(fmt::format(msg::context_failed, e.what()));
  } catch (...) {
    job->outcome = std::unexpected(fmt::format(msg::context_failed, "unknown failure"));
  }
  return nullptr;
}

}  // namespace

void recover_at_start(const RecoverInstall& recover) {
  const std::filesystem::path data = paths::data_dir();
  const settings::Settings s = settings::load_settings(data);
  auto ctx = paths::install_context(s);
  if (!ctx) return;  // no AddOns folder: nothing to replay, and nobody to tell
  if (ctx->game_probe().running) return;  // the journal and the staged files wait for the next start
  recover(*ctx);
  if (auto wtf = settings_backup::resolve_wtf(s)) settings_backup::remove_staged_leftovers(*wtf, data);
}

void recover_at_start() {
  recover_at_start([](const paths::InstallContext& ctx) {
    // Whatever the replay says, or fails with, is not shown anywhere.
    (void)swap::recover_install(ctx);
  });
}

std::expected<void, std::string> run_on_context_thread(const ContextBuild& build) {
  // outcome starts as success, so a build that returns a value leaves it untouched.
  ThreadJob job{&build, {}};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, context_stack_bytes);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    // rc holds the first failing step. The join runs only after a successful create, and
    // job.outcome is read only after the join.
    if (rc == 0) rc = pthread_join(thread, nullptr);
  }
  if (rc != 0) return std::unexpected(fmt::format(msg::no_context_thread, std::strerror(rc)));
  return job.outcome;
}

void build_context_on_thread(const ContextBuild& build) {
  auto r = run_on_context_thread(build);
  if (!r) fail_start(r.error());
}

void exit_app_failed(std::string_view shell_error) { fail_start(fmt::format(msg::app_failed, shell_error)); }

}  // namespace commands
