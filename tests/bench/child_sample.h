#pragma once

// Runs a measured piece of work in a child process, so that its peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace bench {

struct Sample {
  double seconds = -1;  // negative: the run failed
  long maxrss_kb = 0;
};

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `work` in a child; the child reports the seconds the work measured and its peak memory.
inline Sample in_child(const std::function<double()>& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    Sample s;
    s.seconds = work();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    s.maxrss_kb = usage.ru_maxrss;
    (void)!write(pipe_fds[1], &s, sizeof s);
    _exit(0);
  }
  close(pipe_fds[1]);
  Sample s;
  if (read(pipe_fds[0], &s, sizeof s) != sizeof s) s.seconds = -1;
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return s;
}

}  // namespace bench
