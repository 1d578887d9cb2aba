#pragma once

// The times of a harvest: local time texts with whole seconds, file modification times, and the
// readings of stored and logged times.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/time.h"

namespace harvest {

using timefmt::TimePoint;

// Local time "%Y-%m-%dT%H:%M:%S%:z", the fraction of a second dropped.
std::string format_local_time(TimePoint t);

// The file's last modification time, links followed; 1970-01-01T00:00:00Z when unreadable.
TimePoint file_mtime(const std::filesystem::path& file);

// An RFC 3339 date and time with an offset ("Z" or ±hh:mm) and an optional fraction.
std::optional<TimePoint> parse_rfc3339(std::string_view text);

// A calendar date and time of day, not yet placed in a time zone.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// True when the fields name a real date and time of day (30 February and hour 24 do not).
bool is_valid_civil(const CivilTime& c);

// The instant of a local time: the earlier one when the hour repeats as clocks go back, nothing
// when the hour is skipped as clocks go forward.
std::optional<TimePoint> local_instant(const CivilTime& c);

// The local calendar fields of an instant.
CivilTime local_civil(TimePoint t);

// Seconds from 1970-01-01 00:00:00 to the fields read as UTC: compares wall-clock readings.
long long civil_seconds(const CivilTime& c);

}  // namespace harvest
