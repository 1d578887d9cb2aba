/*
 * Process-wide seams kept in function-local statics built on first use; while empty, install_now
 * falls back to the system clock and crash_point does nothing.
 */
#include "swap/hooks.h"

#include <utility>

namespace swap {
namespace {

timefmt::Clock& clock_slot() {
  static timefmt::Clock clock;
  return clock;
}

CrashHook& hook_slot() {
  static CrashHook hook;
  return hook;
}

}  // namespace

void set_install_clock(timefmt::Clock clock) { clock_slot() = std::move(clock); }

timefmt::TimePoint install_now() {
  const auto& clock = clock_slot();
  return clock ? clock() : std::chrono::system_clock::now();
}

void set_crash_hook(CrashHook hook) { hook_slot() = std::move(hook); }

void crash_point(std::string_view point) {
  if (const auto& hook = hook_slot()) hook(point);
}

}  // namespace swap
