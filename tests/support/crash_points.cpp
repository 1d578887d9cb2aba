/*
 * Runs crash tests in forked children and sets up their surroundings. The child counts crash
 * points through the installed hook, writes the name of the k-th point to a pipe and exits with
 * its own code, which the parent tells apart from a normal finish. CrashEnv fixes the library's
 * clock for its lifetime and points TMPDIR at /dev/shm when that is writable.
 */
#include "support/crash_points.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

namespace testing_support {

namespace {

// Differs from 0 and 1, the codes the child uses for work that finished or failed.
constexpr int crashed_code = 77;

const char* memory_or_current_tmp_dir() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR"); }

}  // namespace

std::optional<std::string> run_until_crash(int k, const SetPointHook& set_hook, const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int count = 0;
    set_hook([&](std::string_view point) {
      // Only the k-th call ends the child and earlier points pass, so k=1 cuts at the first step.
      if (++count != k) return;
      (void)!write(fds[1], point.data(), point.size());
      _exit(crashed_code);
    });
    _exit(work() ? 0 : 1);
  }
  close(fds[1]);
  std::string point;
  char buffer[256];
  // Reads until end of file, which comes when the child exits and its write end closes. The parent
  // closed its own write end first, otherwise the read would never end.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) point.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == crashed_code) return point;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the work failed in the child at k=" << k;
  return std::nullopt;
}

std::size_t entries_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

CrashEnv::CrashEnv(SetClock set_clock) : set_clock_(std::move(set_clock)), tmp_("TMPDIR", memory_or_current_tmp_dir()) {
  set_clock_([] { return TimePoint(std::chrono::milliseconds(1'781'000'000'123)); });
}

CrashEnv::~CrashEnv() { set_clock_({}); }

}  // namespace testing_support
