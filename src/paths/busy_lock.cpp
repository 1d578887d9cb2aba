#include "paths/game.h"

namespace paths {

BusyLock::Guard::~Guard() {
  if (lock_ == nullptr) return;
  // Released while an exception unwinds: the holder stopped half-way, so whatever it was
  // changing may be inconsistent; refuse every later taker until the program restarts.
  if (std::uncaught_exceptions() > exceptions_at_start_) lock_->broken_.store(true);
  lock_->held_.store(false, std::memory_order_release);
}

std::optional<BusyLock::Guard> BusyLock::try_take() {
  bool expected = false;
  if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
  if (broken_.load()) {
    held_.store(false, std::memory_order_release);
    return std::nullopt;
  }
  std::optional<Guard> guard;
  guard.emplace(this);
  return guard;
}

BusyLock& busy_lock() {
  static BusyLock lock;
  return lock;
}

}  // namespace paths
