#pragma once

// Runs independent steps over the cores: hashing and compressing the files of a backup, which
// would otherwise leave every core but one idle.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace settings_backup {

// Calls step(k) once for every k below n, on up to one thread per core; returns when all are done.
template <class Step>
void parallel_for(std::size_t n, const Step& step) {
  const std::size_t threads = std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
  if (threads <= 1) {
    for (std::size_t k = 0; k < n; ++k) step(k);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k = next++; k < n; k = next++) step(k);
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
}

}  // namespace settings_backup
