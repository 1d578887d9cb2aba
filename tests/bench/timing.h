#pragma once

// The stopwatch and the middle value every benchmark reports its rounds by.

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Seconds of the steady clock since `start`.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value of `v`; of an even count the upper of the two middle ones, so that every figure
// is one a round measured. 0 for no values: each benchmark measures at least one round, and a
// figure of 0 stands out where a count of rounds went wrong.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::ranges::sort(v);
  return v[v.size() / 2];
}

}  // namespace bench
