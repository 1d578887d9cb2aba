// What reading a SavedVariables file takes from memory: the peak resident memory of a child
// process that reads and parses one file, above what it held before, against what the file's
// live data needs.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sv/sv.h"
#include "support/temp_dir.h"

namespace {

constexpr std::int64_t mib = 1 << 20;

// A field of /proc/self/status in bytes (the kernel gives kB), or -1.
std::int64_t status_bytes(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  std::int64_t value = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') value = std::atoll(line + n + 1) * 1024;
  std::fclose(f);
  return value;
}

// How far the resident memory of a child process rose above where it stood when `work` began
// (the child's peak is reset first), or -1 when it could not be measured.
std::int64_t peak_growth(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::int64_t growth = -1;
    const int reset = open("/proc/self/clear_refs", O_WRONLY);
    if (reset >= 0 && write(reset, "5", 1) == 1) {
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
  return growth;
}

std::string repeated(std::string_view head, std::string_view unit, std::size_t times, std::string_view tail) {
  std::string out;
  out.reserve(head.size() + unit.size() * times + tail.size());
  out += head;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  out += tail;
  return out;
}

TEST(SvMemory, FollowsTheLiveDataNotTheText) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer, resident memory is mostly its shadow and the freed blocks it holds back";
#endif
  struct Case {
    const char* name;
    std::string text;
    bool parses;
    std::int64_t live;  // bytes the result may hold beyond the file's text
  };
  const std::vector<Case> cases = {
      // Refused at its first byte: nothing beyond the bytes themselves.
      {"invalid bytes", std::string(16 * mib, '\xFF'), false, 0},
      // One live entry; each write of the key replaces it.
      {"one fraction key written again and again", repeated("x = {", "[5e-324]=1,", 200000, "}"), true, 0},
      {"one key whose table is replaced again and again", repeated("x = {", "a={1,2,3,4,5,6,7,8,9},", 100000, "}"),
       true, 0},
      // Two million live items, each a value of 16 bytes.
      {"a long list", repeated("x = {", "1,", 2000000, "}"), true, 2000000 * 16},
  };
  testing_support::TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = tmp / "BugSack.lua";
    testing_support::write_file(file, c.text);
    const auto size = static_cast<std::int64_t>(c.text.size());
    const std::int64_t growth = peak_growth([&] {
      auto text = sv::read_saved_variables(file);
      if (!text) _exit(1);
      const bool parsed = sv::parse_saved_variables(std::move(*text)).has_value();
      if (parsed != c.parses) _exit(1);
    });
    ASSERT_GE(growth, 0);
    // The file's bytes are held while they are parsed; beyond them, the live data, half as much
    // again of both, and the child's first use of the reader's code.
    const std::int64_t bound = (size + c.live) * 3 / 2 + 4 * mib;
    EXPECT_LE(growth, bound) << growth / 1024 << " KiB for a file of " << size / 1024 << " KiB";
  }
}

}  // namespace
