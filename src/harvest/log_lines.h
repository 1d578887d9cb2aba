#pragma once

// Reading the game's text logs line by line, however large they grow, and dating their lines.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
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
  void deliver(std::string_view raw);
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

// Places local times like local_instant, remembering the hours it has placed: a long log's lines
// fall in few hours, and placing a time costs far more than reading a line. Within an hour whose
// start exists and whose clock runs an hour without a change, every second is that start plus its
// offset; other hours (the ones clocks skip or repeat) are placed second by second.
class LocalHours {
 public:
  std::optional<TimePoint> instant(const CivilTime& c);
  // How often the time zone was asked, for bounding the work.
  std::size_t zone_lookups() const { return lookups_; }

 private:
  struct Hour {
    long long number = std::numeric_limits<long long>::min();  // wall-clock hours since 1970
    bool plain = false;
    TimePoint start{};
  };
  std::optional<TimePoint> ask(const CivilTime& c);
  std::array<Hour, 64> hours_{};
  std::size_t lookups_ = 0;
};

// Dates a line by its leading or embedded time; `modified` is the file's modification time in
// local time, whose year completes month/day times (the year before when that would put the line
// more than a day after the file was written).
LineTime line_time(std::string_view line, const CivilTime& modified);
LineTime line_time(std::string_view line, const CivilTime& modified, LocalHours& hours);

}  // namespace harvest
