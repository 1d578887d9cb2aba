#include "support/child_peak.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testing_support {
namespace {

// A field of /proc/self/status in bytes (the kernel gives kB), or -1.
std::int64_t status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  std::int64_t value = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atoll(line + n + 1) * 1024;
  }
  std::fclose(f);
  return value;
}

}  // namespace

std::int64_t child_peak_growth(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    close(fds[0]);
    // Large blocks the test program freed before have raised the allocator's threshold for
    // mapping a block of its own; the child maps them from the default size on, as a program
    // that has just started does, so that its peak does not depend on the tests that ran before.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::int64_t growth = -1;
    // Writing 5 resets the peak (VmHWM) to the memory resident now.
    const int reset = open("/proc/self/clear_refs", O_WRONLY);
    const bool was_reset = reset >= 0 && write(reset, "5", 1) == 1;
    if (reset >= 0) close(reset);
    if (was_reset) {
      const std::int64_t before = status_bytes("VmRSS");
      work();
      const std::int64_t peak = status_bytes("VmHWM");
      if (before >= 0 && peak >= 0) growth = peak - before;
    }
    (void)!write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  std::int64_t growth = -1;
  if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return growth;
}

}  // namespace testing_support
