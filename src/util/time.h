#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace timefmt {

using TimePoint = std::chrono::system_clock::time_point;

// Where stamps and stored times come from; tests pass a fixed one.
using Clock = std::function<TimePoint()>;
Clock system_clock();

// RFC 3339 in local time with the local offset ("2026-12-14T09:45:12.123+01:00", never "Z").
// A fraction is written only when the reading has one: 3, 6 or 9 digits, the fewest that hold it.
std::string rfc3339_local(TimePoint t);

// Local-time stamps that name folders and records.
std::string stamp_seconds(TimePoint t);  // "%Y%m%d-%H%M%S"
std::string stamp_millis(TimePoint t);   // "%Y%m%d-%H%M%S%3f": seconds followed by three digits of milliseconds
std::string stamp_minutes(TimePoint t);  // "%Y%m%d-%H%M"

// The UTC calendar day, "%Y-%m-%d".
std::string utc_date(TimePoint t);

}  // namespace timefmt
