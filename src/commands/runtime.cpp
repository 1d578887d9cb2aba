#include "commands/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace commands::runtime {

namespace {

// Threads of the blocking pool that stay idle this long end; the next burst starts new ones.
constexpr auto keep_alive = std::chrono::seconds(10);
// Far above what the page ever has in flight; past it jobs queue instead of starting threads.
constexpr std::size_t max_blocking_threads = 512;

void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (...) {
    // The callers catch and report their own failures; this only keeps the thread alive.
  }
}

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) std::thread([this] { loop(); }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      run_guarded(task);
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

class BlockingPool {
 public:
  bool push(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    // Every queued job needs an idle thread of its own; the idle ones may not have woken yet.
    if (queue_.size() <= idle_) {
      lock.unlock();
      ready_.notify_one();
      return true;
    }
    if (threads_ >= max_blocking_threads) return true;
    try {
      std::thread([this] { loop(); }).detach();
      ++threads_;
      return true;
    } catch (const std::system_error&) {
      if (threads_ > 0) return true;  // a running thread will get to it
      queue_.pop_back();
      return false;
    }
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = ready_.wait_for(lock, keep_alive, [this] { return !queue_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(job);
      job = nullptr;  // release what the job held before waiting again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

// Made once and never destroyed: detached threads keep using them until the process ends.
WorkerPool& workers() {
  static auto* pool = new WorkerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8));
  return *pool;
}

BlockingPool& blocking() {
  static auto* pool = new BlockingPool();
  return *pool;
}

}  // namespace

void spawn(std::function<void()> task) { workers().push(std::move(task)); }

bool spawn_blocking(std::function<void()> job) { return blocking().push(std::move(job)); }

}  // namespace commands::runtime
