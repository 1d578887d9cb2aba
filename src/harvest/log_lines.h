#pragma once

// Reading the game's text logs line by line, however large they grow, and dating their lines.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "harvest/times.h"

namespace harvest {

// A line longer than this is cut, on a character boundary, before anything looks at it.
inline constexpr std::size_t max_line_bytes = 1024 * 1024;

// Turns bytes fed in any pieces into lines: split at line feeds, a carriage return before a
// line feed dropped, a last piece without a line feed kept when not empty, each line decoded as
// UTF-8 with invalid sequences replaced and cut to max_line_bytes. Holds at most one line.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string_view line)>;
  explicit LineSplitter(Sink sink) : sink_(std::move(sink)) {}
  void feed(std::string_view bytes);
  void finish();

 private:
  void emit();
  Sink sink_;
  std::string raw_;
  bool cut_ = false;  // bytes of the current line were dropped
};

// Feeds the file's lines to `sink`; false when the file cannot be opened or a read fails
// (the lines given before the failure are then to be thrown away by the caller).
bool read_lines(const std::filesystem::path& file, const LineSplitter::Sink& sink);

// When a log line says it was written: at an instant; at a local time that cannot be placed
// (a skipped hour), so no comparison; or not at all.
struct LineTime {
  enum class Kind { none, unplaced, at };
  Kind kind = Kind::none;
  TimePoint instant{};
};

// Dates a line by its leading or embedded time; `modified` is the file's modification time in
// local time, whose year completes month/day times (the year before when that would put the line
// more than a day after the file was written).
LineTime line_time(std::string_view line, const CivilTime& modified);

}  // namespace harvest
