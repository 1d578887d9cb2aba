// The log line reader on any bytes fed in any pieces: lines of valid UTF-8 without line feeds,
// none longer than the cut, each datable without harm and alike by hand and by the patterns.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "harvest/log_lines.h"
#include "harvest/logs.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size, so lines are split across pieces in every way.
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view rest = fuzz::as_text(data + 1, size - 1);
  harvest::LocalHours hours;
  harvest::LineSplitter lines([&](std::string_view line) {
    fuzz::require(utf8::is_valid(line), "a line is UTF-8");
    fuzz::require(line.find('\n') == std::string_view::npos, "a line holds no line feed");
    fuzz::require(line.size() <= harvest::max_line_bytes, "a line is cut at the limit");
    harvest::LogCounts counts;
    (void)harvest::classify_log_line(line, counts);
    const harvest::CivilTime modified{2025, 1, 1, 0, 0, 0};
    const harvest::LineTime when = harvest::line_time(line, modified, hours);
    // A character beyond ASCII at the end sends the line through the patterns, which must agree
    // with the reading of ASCII lines by hand.
    const harvest::LineTime again = harvest::line_time(std::string(line) + " \xC3\xA9", modified, hours);
    fuzz::require(when.kind == again.kind && when.instant == again.instant, "a line is dated alike either way");
  });
  while (!rest.empty()) {
    lines.feed(rest.substr(0, piece));
    rest.remove_prefix(std::min(piece, rest.size()));
  }
  lines.finish();
  return 0;
}
