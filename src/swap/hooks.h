#pragma once

// Seams of the swaps, backups and records that tests turn: where stamps and stored times come from, and a call
// after every step that a crash could cut a swap at.

#include <functional>
#include <string_view>

#include "util/time.h"

namespace swap {

// The clock behind `stamp_now` and the backup times. An empty clock restores the system's.
void set_install_clock(timefmt::Clock clock);
timefmt::TimePoint install_now();

// Called after each rename and each journal write of a swap, a recovery and a rollback, with a
// short name of the step. A no-op in the program; tests end the process there to prove that a
// crash at any point can be recovered from. An empty hook restores the no-op.
using CrashHook = std::function<void(std::string_view point)>;
void set_crash_hook(CrashHook hook);
void crash_point(std::string_view point);

}  // namespace swap
