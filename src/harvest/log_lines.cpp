#include "harvest/log_lines.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <re2/re2.h>

#include "util/text.h"
#include "util/utf8.h"

namespace harvest {

namespace {

// The patterns read `\d` and `\s` as Unicode: any decimal digit, any White_Space character.
#define ZVT_D "\\p{Nd}"
#define ZVT_S "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

const RE2& iso_form() {
  static const RE2 re("^(" ZVT_D "{4})-(" ZVT_D "{2})-(" ZVT_D "{2})[ T](" ZVT_D "{2}):(" ZVT_D "{2}):(" ZVT_D "{2})");
  return re;
}
const RE2& us_form() {
  static const RE2 re("(" ZVT_D "{1,2})/(" ZVT_D "{1,2})/(" ZVT_D "{4})" ZVT_S "+(" ZVT_D "{1,2}):(" ZVT_D
                      "{2}):(" ZVT_D "{2})");
  return re;
}
const RE2& year_first_form() {
  static const RE2 re("(" ZVT_D "{4})/(" ZVT_D "{1,2})/(" ZVT_D "{1,2})" ZVT_S "+(" ZVT_D "{1,2}):(" ZVT_D
                      "{2}):(" ZVT_D "{2})");
  return re;
}
const RE2& month_day_form() {
  static const RE2 re("^(" ZVT_D "{1,2})/(" ZVT_D "{1,2})" ZVT_S "+(" ZVT_D "{1,2}):(" ZVT_D "{2}):(" ZVT_D "{2})");
  return re;
}

#undef ZVT_D
#undef ZVT_S

// A captured number; nothing when it holds digits other than ASCII ones, which no date reader
// takes.
std::optional<int> number(std::string_view digits) {
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

LineTime placed(const std::optional<CivilTime>& c, LocalHours& hours) {
  if (!c || !is_valid_civil(*c)) return {};
  const auto instant = hours.instant(*c);
  if (!instant) return LineTime{LineTime::Kind::unplaced, {}};
  return LineTime{LineTime::Kind::at, *instant};
}

// Fields in the order year, month, day, hour, minute, second.
std::optional<CivilTime> civil(std::optional<int> y, std::optional<int> mo, std::optional<int> d, std::optional<int> h,
                               std::optional<int> mi, std::optional<int> s) {
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return CivilTime{*y, *mo, *d, *h, *mi, *s};
}

// The date form that matched first and its numbers in the order of its captures (five for the
// month/day form); a number is missing when its digits are not ASCII ones.
enum class DateForm { iso, us, year_first, month_day };
struct DateMatch {
  DateForm form;
  std::array<std::optional<int>, 6> numbers;
};

std::optional<DateMatch> match_patterns(std::string_view line) {
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece p[6];
  const auto numbers = [&](int count) {
    std::array<std::optional<int>, 6> out;
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = number(std::string_view(p[i].data(), p[i].size()));
    return out;
  };
  if (RE2::PartialMatch(text, iso_form(), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5])) return DateMatch{DateForm::iso, numbers(6)};
  if (RE2::PartialMatch(text, us_form(), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5])) return DateMatch{DateForm::us, numbers(6)};
  if (RE2::PartialMatch(text, year_first_form(), &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]))
    return DateMatch{DateForm::year_first, numbers(6)};
  if (RE2::PartialMatch(text, month_day_form(), &p[0], &p[1], &p[2], &p[3], &p[4]))
    return DateMatch{DateForm::month_day, numbers(5)};
  return std::nullopt;
}

// The patterns on ASCII text, where \d is 0-9 and \s one of tab, LF, VT, FF, CR and space. Every
// quantified run of digits is followed by a byte that is no digit, so at each start the patterns
// can match in one way only; trying the starts from the left finds the patterns' own match.
class AsciiReader {
 public:
  AsciiReader(std::string_view s, std::size_t at) : s_(s), at_(at) {}

  // A run of `least` to `most` digits, as many as there are.
  bool digits(std::size_t least, std::size_t most, std::optional<int>& out) {
    int v = 0;
    std::size_t n = 0;
    while (n < most && at_ + n < s_.size() && is_digit(s_[at_ + n])) v = v * 10 + (s_[at_ + n++] - '0');
    if (n < least) return false;
    at_ += n;
    out = v;
    return true;
  }
  bool byte(char c) { return at_ < s_.size() && s_[at_] == c ? (++at_, true) : false; }
  bool byte_of(char a, char b) { return byte(a) || byte(b); }
  bool spaces() {
    const std::size_t begin = at_;
    while (at_ < s_.size() && is_space(s_[at_])) ++at_;
    return at_ > begin;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  std::string_view s_;
  std::size_t at_;
};

// The clock that ends every form but the first: an hour of one or two digits, minutes, seconds.
bool clock(AsciiReader& r, std::array<std::optional<int>, 6>& n, std::size_t first) {
  return r.digits(1, 2, n[first]) && r.byte(':') && r.digits(2, 2, n[first + 1]) && r.byte(':') && r.digits(2, 2, n[first + 2]);
}

std::optional<DateMatch> match_ascii(std::string_view line) {
  DateMatch m{DateForm::iso, {}};
  auto& n = m.numbers;
  {
    AsciiReader r(line, 0);
    if (r.digits(4, 4, n[0]) && r.byte('-') && r.digits(2, 2, n[1]) && r.byte('-') && r.digits(2, 2, n[2]) &&
        r.byte_of(' ', 'T') && r.digits(2, 2, n[3]) && r.byte(':') && r.digits(2, 2, n[4]) && r.byte(':') &&
        r.digits(2, 2, n[5]))
      return m;
  }
  for (std::size_t at = 0; at < line.size(); ++at) {
    AsciiReader r(line, at);
    if (r.digits(1, 2, n[0]) && r.byte('/') && r.digits(1, 2, n[1]) && r.byte('/') && r.digits(4, 4, n[2]) && r.spaces() &&
        clock(r, n, 3))
      return DateMatch{DateForm::us, n};
  }
  for (std::size_t at = 0; at < line.size(); ++at) {
    AsciiReader r(line, at);
    if (r.digits(4, 4, n[0]) && r.byte('/') && r.digits(1, 2, n[1]) && r.byte('/') && r.digits(1, 2, n[2]) && r.spaces() &&
        clock(r, n, 3))
      return DateMatch{DateForm::year_first, n};
  }
  n = {};
  AsciiReader r(line, 0);
  if (r.digits(1, 2, n[0]) && r.byte('/') && r.digits(1, 2, n[1]) && r.spaces() && clock(r, n, 2))
    return DateMatch{DateForm::month_day, n};
  return std::nullopt;
}

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (raw_.empty() && lf != std::string_view::npos && piece.size() <= max_line_bytes + 4) {
      // A whole line within this piece goes out without a copy.
      deliver(piece.ends_with('\r') ? piece.substr(0, piece.size() - 1) : piece);
      bytes.remove_prefix(lf + 1);
      continue;
    }
    // Past the cut only the line feed matters; a few bytes more let the cut find a boundary.
    const std::size_t room = max_line_bytes + 4 > raw_.size() ? max_line_bytes + 4 - raw_.size() : 0;
    raw_.append(piece.substr(0, std::min(room, piece.size())));
    if (piece.size() > room) cut_ = true;
    if (lf == std::string_view::npos) return;
    if (!cut_ && raw_.ends_with('\r')) raw_.pop_back();
    emit();
    bytes.remove_prefix(lf + 1);
  }
}

void LineSplitter::finish() {
  if (!raw_.empty()) emit();
}

void LineSplitter::emit() {
  deliver(raw_);
  raw_.clear();
  cut_ = false;
}

void LineSplitter::deliver(std::string_view raw) {
  // Most lines are valid UTF-8 within the limit and go out as they stand.
  if (raw.size() <= max_line_bytes && utf8::is_valid(raw)) {
    sink_(raw);
    return;
  }
  std::string line = utf8::lossy(raw);
  if (line.size() > max_line_bytes) {
    std::size_t cut = max_line_bytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  sink_(line);
}

bool read_lines(const std::filesystem::path& file, const LineSplitter::Sink& sink) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  LineSplitter lines(sink);
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  lines.finish();
  return true;
}

std::optional<TimePoint> LocalHours::ask(const CivilTime& c) {
  ++lookups_;
  return local_instant(c);
}

std::optional<TimePoint> LocalHours::instant(const CivilTime& c) {
  const long long number = civil_seconds(CivilTime{c.year, c.month, c.day, c.hour, 0, 0}) / 3600;
  Hour& hour = hours_[static_cast<unsigned long long>(number) % hours_.size()];
  if (hour.number != number) {
    // The hour is plain when its last second reads as such an hour after its first: the clocks
    // did not change within it. (They never change twice within a few hours, so neither second
    // can have been read earlier too.) Reading an instant costs far less than placing a time.
    const auto first = ask(CivilTime{c.year, c.month, c.day, c.hour, 0, 0});
    const bool plain = first && civil_seconds(local_civil(*first + std::chrono::seconds(3599))) ==
                                    civil_seconds(CivilTime{c.year, c.month, c.day, c.hour, 59, 59});
    hour = Hour{number, plain, first.value_or(TimePoint{})};
  }
  if (!hour.plain) return ask(c);
  return hour.start + std::chrono::seconds(c.minute * 60 + c.second);
}

LineTime line_time(std::string_view line, const CivilTime& modified) {
  LocalHours hours;
  return line_time(line, modified, hours);
}

LineTime line_time(std::string_view line, const CivilTime& modified, LocalHours& hours) {
  // Log lines are nearly always ASCII, where the forms are read by hand; the patterns take the rest.
  const std::optional<DateMatch> m = text::is_ascii(line) ? match_ascii(line) : match_patterns(line);
  if (!m) return {};
  const auto& n = m->numbers;
  switch (m->form) {
    case DateForm::iso:
    case DateForm::year_first:
      return placed(civil(n[0], n[1], n[2], n[3], n[4], n[5]), hours);
    case DateForm::us:
      return placed(civil(n[2], n[0], n[1], n[3], n[4], n[5]), hours);
    case DateForm::month_day:
      break;
  }
  auto formed = civil(modified.year, n[0], n[1], n[2], n[3], n[4]);
  // A log running over the new year: a line cannot have been written well after its file was.
  if (formed && is_valid_civil(*formed) && civil_seconds(*formed) > civil_seconds(modified) + 86400) --formed->year;
  return placed(formed, hours);
}

}  // namespace harvest
