/*
 * Converts between instants, calendar fields and RFC 3339 text for harvest times. Calendar
 * arithmetic is done by hand in proleptic Gregorian days, while local-time conversions go through
 * mktime and localtime_r and so follow the process's time zone. The instants returned by
 * file_mtime, parse_rfc3339 and local_instant stay within max_clock_seconds of the epoch, so they
 * fit the nanosecond clock.
 */
#include "harvest/times.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sys/stat.h>

namespace harvest {

namespace {

// The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
constexpr long long max_clock_seconds = 9'000'000'000LL;

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes days[m - 1] only when m is 1 to 12; is_valid_civil's && checks the month before
  // calling this.
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian).
long long days_from_civil(int y, int m, int d) {
  // Counts the year from March, so the leap day falls last. Traced for 1970-01-01: y becomes 1969,
  // era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  // Rounds negative years down to their own 400-year era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<int> digits(std::string_view s, std::size_t at, std::size_t count) {
  // Gives nothing when the span runs past the end or holds a non-digit.
  if (at + count > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::string format_local_time(TimePoint t) {
  return timefmt::rfc3339_local(std::chrono::floor<std::chrono::seconds>(t));
}

TimePoint file_mtime(const std::filesystem::path& file) {
  struct stat info {};
  // A failed stat gives the epoch.
  if (::stat(file.c_str(), &info) != 0) return TimePoint{};
  // Clamped so that seconds plus nanoseconds cannot overflow the clock's 64-bit count.
  const long long seconds = std::clamp<long long>(info.st_mtim.tv_sec, -max_clock_seconds, max_clock_seconds);
  return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                       std::chrono::nanoseconds(info.st_mtim.tv_nsec));
}

bool is_valid_civil(const CivilTime& c) {
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= days_in_month(c.year, c.month) && c.hour >= 0 &&
         c.hour <= 23 && c.minute >= 0 && c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

long long civil_seconds(const CivilTime& c) {
  return days_from_civil(c.year, c.month, c.day) * 86400LL + c.hour * 3600LL + c.minute * 60LL + c.second;
}

std::optional<TimePoint> parse_rfc3339(std::string_view s) {
  CivilTime c;
  const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2), h = digits(s, 11, 2),
             mi = digits(s, 14, 2), se = digits(s, 17, 2);
  // digits(s, 17, 2) succeeds only when s has at least 19 bytes, so the separator checks read
  // inside the text.
  if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  c = CivilTime{*y, *mo, *d, *h, *mi, *se};
  if (!is_valid_civil(c)) return std::nullopt;
  std::size_t at = 19;
  long long nanos = 0;
  if (at < s.size() && s[at] == '.') {
    std::size_t k = ++at;
    // Each fraction digit is worth a tenth of the one before: ".25" gives 250000000 ns. After nine
    // digits the scale is 0, so further digits are accepted but add nothing.
    long long scale = 100'000'000;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      nanos += (s[k] - '0') * scale;
      scale /= 10;
      ++k;
    }
    // A dot with no digit after it is rejected.
    if (k == at) return std::nullopt;
    at = k;
  }
  long long offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else {
    if (at >= s.size() || (s[at] != '+' && s[at] != '-')) return std::nullopt;
    const auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    // digits(s, at + 4, 2) needs all six bytes, so s[at + 3] is in range. "+02:00" gives 7200, and
    // subtracting it turns 12:00+02:00 into 10:00Z.
    if (!oh || !om || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600LL + *om * 60LL) * (s[at] == '-' ? -1 : 1);
    at += 6;
  }
  // Any text after the offset is rejected.
  if (at != s.size()) return std::nullopt;
  const long long seconds = civil_seconds(c) - offset;
  if (seconds > max_clock_seconds || seconds < -max_clock_seconds) return std::nullopt;
  return TimePoint{} + std::chrono::seconds(civil_seconds(c) - offset) +
         std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(nanos));
}

std::optional<TimePoint> local_instant(const CivilTime& c) {
  std::optional<std::time_t> best;
  // Ask for the time both as standard and as daylight time; keep each reading that comes back
  // as the same wall-clock time (a skipped hour never does).
  for (int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    tm.tm_isdst = dst;
    const std::time_t t = std::mktime(&tm);
    // mktime's error value −1 is also the real instant 1969-12-31T23:59:59Z, so for those two
    // years the round-trip check below decides.
    if (t == static_cast<std::time_t>(-1) && !(c.year == 1969 || c.year == 1970)) continue;
    std::tm back{};
    if (!localtime_r(&t, &back)) continue;
    if (back.tm_year != c.year - 1900 || back.tm_mon != c.month - 1 || back.tm_mday != c.day ||
        back.tm_hour != c.hour || back.tm_min != c.minute || back.tm_sec != c.second)
      continue;
    // When both readings match, the hour repeats; the smaller time_t is the earlier instant.
    if (!best || t < *best) best = t;
  }
  if (!best || *best > max_clock_seconds || *best < -max_clock_seconds) return std::nullopt;
  return std::chrono::system_clock::from_time_t(*best);
}

CivilTime local_civil(TimePoint t) {
  // Floored so that a time before 1970 with a fraction stays in its own second.
  const std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&s, &tm);
  return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace harvest
