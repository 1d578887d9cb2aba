/*
 * Runs indexed work on the caller's thread plus helper threads that share an atomic counter, each
 * taking the next index until the counter passes count or a stop flag is set. The first exception
 * is kept under a lock and rethrown once every thread has been joined.
 */
#include "util/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace parallel {

unsigned default_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

unsigned all_cores() { return std::max(std::thread::hardware_concurrency(), 1u); }

void for_each_index(std::size_t count, const std::function<Next(std::size_t)>& work, unsigned workers) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  std::mutex failure_lock;
  std::exception_ptr failure;

  const auto worker = [&] {
    try {
      while (!stopped.load(std::memory_order_relaxed)) {
        // fetch_add hands each index to exactly one worker, in increasing order.
        const std::size_t index = next.fetch_add(1);
        if (index >= count) return;
        if (work(index) == Next::stop) stopped.store(true);
      }
    } catch (...) {
      stopped.store(true);
      const std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };

  const std::size_t helpers = std::max(workers, 1u) - 1;
  std::vector<std::jthread> threads;
  threads.reserve(std::min(helpers, count));
  // No more helpers than count - 1 are started: with workers 4 and count 2 only one thread joins
  // the caller, and with count 0 or 1 none does.
  for (std::size_t k = 0; k < helpers && k + 1 < count; ++k) threads.emplace_back(worker);
  worker();
  threads.clear();  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace parallel
