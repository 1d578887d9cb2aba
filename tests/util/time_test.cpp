/*
 * Tests for timefmt's formatters under fixed POSIX time zones set through TZ. They check local RFC
 * 3339 text with fractional seconds, compact stamps, and a date that is always taken in UTC.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "support/temp_dir.h"
#include "util/time.h"

namespace {

using namespace std::chrono;
using testing_support::EnvGuard;

TEST(Time, LocalFormsInFixedZones) {
  struct Case {
    const char* zone;
    nanoseconds since_epoch;
    const char* rfc3339;
    const char* millis;
  };
  // 2026-12-14 09:45:12 UTC
  const auto base = seconds(1797241512);
  // POSIX TZ offsets count west as positive, so "EST5" gives -05:00 and "IST-5:30" gives +05:30.
  // The RFC 3339 fraction appears only when nonzero, with 3, 6 or 9 digits. The millisecond stamp
  // truncates, so 1500 µs gives 001 and 7 ns gives 000.
  const Case cases[] = {
      {"UTC0", base, "2026-12-14T09:45:12+00:00", "20261214-094512000"},
      {"IST-5:30", base + milliseconds(123), "2026-12-14T15:15:12.123+05:30", "20261214-151512123"},
      {"EST5", base + microseconds(1500), "2026-12-14T04:45:12.001500-05:00", "20261214-044512001"},
      {"UTC0", base + nanoseconds(7), "2026-12-14T09:45:12.000000007+00:00", "20261214-094512000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // EnvGuard sets TZ for this iteration only; tzset makes the C library reread it.
    EnvGuard tz("TZ", c.zone);
    tzset();
    const timefmt::TimePoint t(duration_cast<system_clock::duration>(c.since_epoch));
    EXPECT_EQ(timefmt::rfc3339_local(t), c.rfc3339);
    EXPECT_EQ(timefmt::stamp_millis(t), c.millis);
  }
  // Reloads the zone restored by the last guard, so later tests don't see a stale zone.
  tzset();
}

TEST(Time, StampsAndUtcDate) {
  EnvGuard tz("TZ", "IST-5:30");
  tzset();
  // The stamps follow the local zone, while utc_date does not, so the two can fall on different
  // days.
  const timefmt::TimePoint t(seconds(1797278400));  // 2026-12-14 20:00:00 UTC, already the 15th in India
  EXPECT_EQ(timefmt::stamp_seconds(t), "20261215-013000");
  EXPECT_EQ(timefmt::stamp_minutes(t), "20261215-0130");
  EXPECT_EQ(timefmt::utc_date(t), "2026-12-14");
}

}  // namespace
