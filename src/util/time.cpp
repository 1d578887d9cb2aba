/*
 * Formats system clock readings as local or UTC text for stored times and stamps. Every formatter
 * first splits the time point into whole seconds and a nanosecond remainder, floored so that the
 * remainder is never negative, then converts the seconds with localtime_r or gmtime_r and formats
 * them with strftime.
 */
#include "util/time.h"

#include <ctime>

#include <fmt/format.h>

namespace timefmt {
namespace {

struct Split {
  std::time_t seconds;
  long nanos;  // 0..999,999,999
};

Split split(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long s = ns / 1'000'000'000;
  long long rest = ns % 1'000'000'000;
  // Flooring keeps times before the epoch right: -1.5 s gives s = -1 and rest = -500,000,000,
  // which become -2 and 500,000,000.
  if (rest < 0) {
    rest += 1'000'000'000;
    --s;
  }
  return Split{static_cast<std::time_t>(s), static_cast<long>(rest)};
}

std::tm local(std::time_t s) {
  std::tm tm{};
  localtime_r(&s, &tm);
  return tm;
}

std::string format_tm(const std::tm& tm, const char* pattern) {
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace

Clock system_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::string rfc3339_local(TimePoint t) {
  const Split parts = split(t);
  const std::tm tm = local(parts.seconds);
  std::string out = format_tm(tm, "%Y-%m-%dT%H:%M:%S");
  if (parts.nanos != 0) {
    // 123,000,000 ns gives ".123", 123,400,000 gives ".123400", and 1 ns gives ".000000001".
    if (parts.nanos % 1'000'000 == 0) out += fmt::format(".{:03}", parts.nanos / 1'000'000);
    else if (parts.nanos % 1'000 == 0) out += fmt::format(".{:06}", parts.nanos / 1'000);
    else out += fmt::format(".{:09}", parts.nanos);
  }
  // glibc's strftime has no "%:z"; build the offset from tm_gmtoff.
  long offset = tm.tm_gmtoff;
  const char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // The offset is made positive before the division so both parts come out positive: -16,200 s
  // gives sign '-', 4 hours and 30 minutes, "-04:30".
  out += fmt::format("{}{:02}:{:02}", sign, offset / 3600, (offset % 3600) / 60);
  return out;
}

std::string stamp_seconds(TimePoint t) { return format_tm(local(split(t).seconds), "%Y%m%d-%H%M%S"); }

std::string stamp_millis(TimePoint t) {
  const Split parts = split(t);
  // Milliseconds are truncated, not rounded: 999,999,999 ns gives "999" and never moves the
  // seconds.
  return format_tm(local(parts.seconds), "%Y%m%d-%H%M%S") + fmt::format("{:03}", parts.nanos / 1'000'000);
}

std::string stamp_minutes(TimePoint t) { return format_tm(local(split(t).seconds), "%Y%m%d-%H%M"); }

std::string utc_date(TimePoint t) {
  const std::time_t s = split(t).seconds;
  std::tm tm{};
  gmtime_r(&s, &tm);
  return format_tm(tm, "%Y-%m-%d");
}

}  // namespace timefmt
