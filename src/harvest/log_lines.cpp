#include "harvest/log_lines.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <re2/re2.h>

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

LineTime placed(const std::optional<CivilTime>& c) {
  if (!c || !is_valid_civil(*c)) return {};
  const auto instant = local_instant(*c);
  if (!instant) return LineTime{LineTime::Kind::unplaced, {}};
  return LineTime{LineTime::Kind::at, *instant};
}

// Fields in the order year, month, day, hour, minute, second.
std::optional<CivilTime> civil(std::optional<int> y, std::optional<int> mo, std::optional<int> d, std::optional<int> h,
                               std::optional<int> mi, std::optional<int> s) {
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return CivilTime{*y, *mo, *d, *h, *mi, *s};
}

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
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
  std::string line = utf8::lossy(raw_);
  raw_.clear();
  cut_ = false;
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

LineTime line_time(std::string_view line, const CivilTime& modified) {
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece pa, pb, pc, pd, pe, pf;
  const auto sv = [](const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); };
  if (RE2::PartialMatch(text, iso_form(), &pa, &pb, &pc, &pd, &pe, &pf))
    return placed(civil(number(sv(pa)), number(sv(pb)), number(sv(pc)), number(sv(pd)), number(sv(pe)), number(sv(pf))));
  if (RE2::PartialMatch(text, us_form(), &pa, &pb, &pc, &pd, &pe, &pf))
    return placed(civil(number(sv(pc)), number(sv(pa)), number(sv(pb)), number(sv(pd)), number(sv(pe)), number(sv(pf))));
  if (RE2::PartialMatch(text, year_first_form(), &pa, &pb, &pc, &pd, &pe, &pf))
    return placed(civil(number(sv(pa)), number(sv(pb)), number(sv(pc)), number(sv(pd)), number(sv(pe)), number(sv(pf))));
  if (RE2::PartialMatch(text, month_day_form(), &pa, &pb, &pc, &pd, &pe)) {
    auto formed = civil(modified.year, number(sv(pa)), number(sv(pb)), number(sv(pc)), number(sv(pd)), number(sv(pe)));
    // A log running over the new year: a line cannot have been written well after its file was.
    if (formed && is_valid_civil(*formed) && civil_seconds(*formed) > civil_seconds(modified) + 86400) --formed->year;
    return placed(formed);
  }
  return {};
}

}  // namespace harvest
