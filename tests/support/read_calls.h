#pragma once

// The kernel's count of this process's read system calls, so a test can hold a reader to the
// number of calls it makes without tracing it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

namespace testing_support {

// Every read, pread and readv made so far by any thread of this process, from `syscr` of
// /proc/self/io; nothing when the kernel keeps no such count.
inline std::optional<std::uint64_t> read_calls() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return std::nullopt;
  char line[128];
  std::optional<std::uint64_t> calls;
  unsigned long long value = 0;
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::sscanf(line, "syscr: %llu", &value) == 1) {
      calls = value;
      break;
    }
  }
  std::fclose(io);
  return calls;
}

// The read calls `work` makes, those of the count's own reading taken off; nothing when the
// kernel keeps no count (`work` is not run then).
inline std::optional<std::uint64_t> read_calls_of(const std::function<void()>& work) {
  const auto first = read_calls();
  const auto second = read_calls();
  if (!first || !second) return std::nullopt;
  work();
  const auto after = read_calls();
  if (!after) return std::nullopt;
  return (*after - *second) - (*second - *first);
}

}  // namespace testing_support
