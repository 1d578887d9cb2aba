/*
 * Tests for parallel::for_each_index, which calls a callback once per index across worker threads,
 * stops early when a callback returns Next::stop, and rethrows a callback's exception to the
 * caller. The cases check coverage, what a stop does to earlier and later indices, and how
 * exceptions are passed on.
 */
#include "util/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Parallel, EveryIndexOnce) {
  struct Case {
    std::size_t count;
    unsigned workers;
  };
  // Includes zero indices, a worker count of zero, and more workers than indices; each index must
  // still run exactly once.
  const Case cases[] = {{0, 4}, {1, 4}, {2, 1}, {3, 2}, {1000, 4}, {1000, 0}, {5, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " indices, " + std::to_string(c.workers) + " workers");
    // The counters are atomic because workers increment them concurrently.
    std::vector<std::atomic<int>> runs(c.count);
    parallel::for_each_index(
        c.count, [&](std::size_t k) { return ++runs[k], parallel::Next::more; }, c.workers);
    for (std::size_t k = 0; k < c.count; ++k) EXPECT_EQ(runs[k].load(), 1) << k;
  }
}

// The later index stops and finishes first; the earlier one still completes, so a caller reading
// results in order meets it.
TEST(Parallel, StopLetsEarlierIndicesComplete) {
  // Index 0 blocks until index 1 has stopped. This relies on the two workers holding indices 0 and
  // 1 at once; if one worker took both, index 0 would wait forever.
  std::latch later_done(1);
  std::vector<std::atomic<int>> runs(50);
  parallel::for_each_index(
      runs.size(),
      [&](std::size_t k) {
        if (k == 0) later_done.wait();
        ++runs[k];
        if (k == 1) {
          later_done.count_down();
          return parallel::Next::stop;
        }
        return parallel::Next::more;
      },
      2);
  EXPECT_EQ(runs[0].load(), 1);
  EXPECT_EQ(runs[1].load(), 1);
  // Indices after the stop may or may not have been taken, but none runs twice.
  for (std::size_t k = 2; k < runs.size(); ++k) EXPECT_LE(runs[k].load(), 1) << k;
}

// Indices not yet taken when the stop comes are skipped.
TEST(Parallel, StopSkipsTheRest) {
  // One worker makes the order sequential, so exactly indices 0 through 3 run before the stop.
  std::vector<int> runs(10);
  parallel::for_each_index(
      runs.size(), [&](std::size_t k) { return ++runs[k], k == 3 ? parallel::Next::stop : parallel::Next::more; }, 1);
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(Parallel, ExceptionReachesTheCaller) {
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    // Both the single-worker and multi-worker paths must surface the thrown exception on the
    // calling thread.
    EXPECT_THROW(parallel::for_each_index(
                     100,
                     [](std::size_t k) {
                       if (k == 37) throw std::runtime_error("index 37");
                       return parallel::Next::more;
                     },
                     workers),
                 std::runtime_error);
  }
}

}  // namespace
