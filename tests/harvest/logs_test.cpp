/*
 * Tests the log readers: LineSplitter's breaking of fed pieces into lines, line_time's dating of a
 * line against its file's modification time, LocalHours against local_instant, classify_log_line's
 * keyword counts, and the scans for game logs, crash dumps and taint logs. Zone pins local time so
 * DST edges are fixed, and set_mtime dates each file against the since time the readers compare
 * with.
 */
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harvest/log_lines.h"
#include "harvest/logs.h"
#include "harvest_tree.h"

namespace {

using namespace harvest;
using harvest_test::local;
using harvest_test::set_mtime;
using harvest_test::Zone;

// Feeds the pieces in order and calls finish, so a last line without a line feed is still
// delivered.
std::vector<std::string> split(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  LineSplitter splitter([&](std::string_view line) { lines.emplace_back(line); });
  for (const std::string& p : pieces) splitter.feed(p);
  splitter.finish();
  return lines;
}

TEST(LogLines, Splitting) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  };
  // A CR ending one piece pairs with the LF starting the next; a CR not followed by LF stays in
  // the line, even at the very end; each invalid byte, including a lead byte with no continuation,
  // becomes U+FFFD.
  const std::vector<Case> cases = {
      {"lf and crlf", {"a\nb\r\nc"}, {"a", "b", "c"}},
      {"crlf across pieces", {"a\r", "\nb\n"}, {"a", "b"}},
      {"lone cr stays", {"a\rb\n\r"}, {"a\rb", "\r"}},
      {"empty last piece is no line", {"a\n"}, {"a"}},
      {"empty lines count", {"\n\nx"}, {"", "", "x"}},
      {"invalid bytes", {"\xFF\xC3\n"}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.pieces), c.lines);
  }
}

TEST(LogLines, LongLinesAreCutOnACharacterBoundary) {
  // A line of one character short of the limit, then a two-byte character across it, then more:
  // the cut keeps the whole characters before the limit and nothing after.
  const std::string head(max_line_bytes - 1, 'a');
  // The three million b's past the limit are dropped up to the CRLF, which still ends the line.
  const std::vector<std::string> lines = split({head, "\xC3\xA9", std::string(3000000, 'b'), "\r\nnext"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], head);
  EXPECT_EQ(lines[1], "next");
  // A file with no line feed at all is one line, cut the same way.
  const std::vector<std::string> one = split({std::string(max_line_bytes + 10, 'x')});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].size(), max_line_bytes);
}

TEST(LogLines, LineTimes) {
  Zone zone("Europe/Berlin");
  const CivilTime modified{2025, 6, 1, 12, 0, 0};
  struct Case {
    const char* line;
    LineTime::Kind kind;
    TimePoint at;
  };
  // The ISO form is read only at the line's start, while slash forms are found after other text; a
  // three-field slash date reads month first, so 25/12 is refused and 05/12 is 12 May.
  const std::vector<Case> cases = {
      {"2025-03-04 10:00:00 lua", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"2025-03-04T10:00:00", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"x 2025-03-04 10:00:00", LineTime::Kind::none, {}},
      {"3/4/2025 10:00:00 text", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"[x] 3/4/2025  10:00:00", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"at 2025/3/4 10:00:00", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"3/4 10:00:00.123  Loading", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      {"2025-02-30 10:00:00", LineTime::Kind::none, {}},
      {"25/12/2024 10:00:00", LineTime::Kind::none, {}},
      {"05/12/2024 10:00:00", LineTime::Kind::at, local(2024, 5, 12, 10, 0, 0)},
      {"3/4/2025\u300010:00:00", LineTime::Kind::at, local(2025, 3, 4, 10, 0, 0)},
      // Digits of another script match the pattern but name no date a reader takes.
      {"\u0663/4/2025 10:00:00", LineTime::Kind::none, {}},
      // Clocks went back at 03:00 on 27 October 2024: 02:30 happened twice, the earlier counts.
      {"2024-10-27 02:30:00", LineTime::Kind::at, TimePoint{} + std::chrono::seconds(1729989000)},
      // Clocks went forward at 02:00 on 31 March 2024: 02:30 never happened.
      {"2024-03-31 02:30:00", LineTime::Kind::unplaced, {}},
      {"no time here", LineTime::Kind::none, {}},
      // Beyond what the clock can count: not compared at all.
      {"4050-03-01 10:00:00", LineTime::Kind::unplaced, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const LineTime t = line_time(c.line, modified);
    EXPECT_EQ(t.kind, c.kind);
    if (c.kind == LineTime::Kind::at) {
      EXPECT_EQ(t.instant, c.at);
    }
  }
  // Month/day lines take the modification year, or the year before when that would date them
  // more than a day after the file was written.
  const CivilTime february{2019, 2, 18, 23, 0, 0};
  // With the file written 18 February 2019 at 23:00: 12/19 in 2019 would be ten months later, so
  // 2018; 2/19 22:00 is 23 hours later, within the day, so 2019; 2/20 00:00 is 25 hours later, so
  // 2018.
  EXPECT_EQ(line_time("12/19 01:53:39.571  x", february).instant, local(2018, 12, 19, 1, 53, 39));
  EXPECT_EQ(line_time("2/19 22:00:00  x", february).instant, local(2019, 2, 19, 22, 0, 0));
  EXPECT_EQ(line_time("2/20 00:00:00  x", february).instant, local(2018, 2, 20, 0, 0, 0));
}

// Lines of ASCII are dated without the patterns; a character beyond ASCII at the end sends the
// same line through them, and cannot change what they match.
TEST(LogLines, AsciiLinesDateAsThePatternsDo) {
  Zone zone("Europe/Berlin");
  const CivilTime modified{2025, 6, 1, 12, 0, 0};
  // Hand-picked edges: extra leading digits, a lower-case t, fields too wide, white space other
  // than blanks, two dates on a line, and dates that exist only in leap years.
  std::vector<std::string> lines = {
      "2025-03-04 10:00:00 lua", "2025-03-04T10:00:00", "2025-03-04t10:00:00", "12025-03-04 10:00:00",
      "123/4/2025 1:00:00", "3/4/20251 10:00:00", "3/4/2025 10:00:001", "x3/4/2025\t\v\f\r 7:05:09",
      "2025/3/4 10:00:00", "12025/3/4 10:00:00", "2025/3/45 10:00:00 2025/3/4 10:00:00", "3/4 10:00:00 x",
      "3/4  1:02:03", "003/4 10:00:00", "3/4 10:0:00", "12/31/2024 23:59:59 and 1/1/2025 00:00:00",
      "3/4 10:00:00 then 2025/3/4 11:00:00", "31/12 10:00:00", "2/29 10:00:00", "2024-02-29 10:00:00",
  };
  // And many more: dates of every form with fields one to five digits wide, between other pieces
  // of the forms, some then broken by a byte dropped, doubled or replaced.
  std::mt19937 random(20251214);
  // The fixed seed makes the twenty thousand generated lines the same on every run.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::vector<std::string> pieces = {"/", ":", "-", " ", "T", "\t", "\r", "\v", "x", "7", "12", "2025", "00"};
  // Three times in four a field takes its usual width, four digits for years and two otherwise,
  // else 1, 3, 4 or 5; it is zero-padded and cut from the left, so 7 at width 3 is 007 and 2023 at
  // width 1 is 3.
  const auto field = [&](int usual) {
    const int widths[] = {1, 3, 4, 5};
    const int width = pick(4) ? (usual >= 1000 ? 4 : 2) : widths[pick(4)];
    std::string digits = std::to_string(usual);
    while (static_cast<int>(digits.size()) < width) digits = "0" + digits;
    return digits.substr(digits.size() - static_cast<std::size_t>(width));
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string space[] = {" ", "  ", "\t", " \r"};
    // Months run to 13, hours to 24 and days to 31 in every month, so some dates and times do not
    // exist.
    const std::string y = field(2020 + static_cast<int>(pick(10))), mo = field(1 + static_cast<int>(pick(13))),
                      d = field(1 + static_cast<int>(pick(31))), h = field(static_cast<int>(pick(25))),
                      mi = field(static_cast<int>(pick(60))), se = field(static_cast<int>(pick(60)));
    const std::string clock = h + ":" + mi + ":" + se;
    const std::string forms[] = {y + "-" + mo + "-" + d + (pick(2) ? "T" : " ") + clock,
                                 mo + "/" + d + "/" + y + space[pick(4)] + clock, y + "/" + mo + "/" + d + space[pick(4)] + clock,
                                 mo + "/" + d + space[pick(4)] + clock};
    std::string line;
    // pick(2) * pick(3) is zero half the time, else 0 to 2 leading pieces.
    for (std::size_t k = pick(2) * pick(3); k > 0; --k) line += pieces[pick(pieces.size())];
    line += forms[pick(4)];
    for (std::size_t k = pick(3); k > 0; --k) line += pieces[pick(pieces.size())];
    if (pick(2)) line += " " + forms[pick(4)];
    // Up to two edits at random places drop a byte, double it or swap in the first byte of a
    // piece; the line is never empty here, since a form was always added.
    for (std::size_t k = pick(2) * pick(3); k > 0; --k) {
      const std::size_t at = pick(line.size());
      switch (pick(3)) {
        case 0: line.erase(at, 1); break;
        case 1: line.insert(at, 1, line[at]); break;
        default: line[at] = pieces[pick(pieces.size())][0];
      }
    }
    lines.push_back(line);
  }
  std::size_t dated = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const LineTime ascii = line_time(line, modified);
    const LineTime patterns = line_time(line + " \xC3\xA9", modified);
    EXPECT_EQ(ascii.kind, patterns.kind);
    EXPECT_EQ(ascii.instant, patterns.instant);
    if (ascii.kind != LineTime::Kind::none) ++dated;
  }
  // Keeps the comparison from passing only because most lines are undated on both paths.
  EXPECT_GT(dated, 4000u);
}

// Every seventh second of the days when clocks change, in zones whose changes fall on the hour,
// on the half hour, by half an hour and at a quarter to the hour, placed as the time zone does.
TEST(LogLines, LocalHoursPlaceAsTheTimeZoneDoes) {
  struct Case {
    const char* zone;
    CivilTime day;
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", {2024, 3, 31, 0, 0, 0}},       {"Europe/Berlin", {2024, 10, 27, 0, 0, 0}},
      {"America/St_Johns", {2024, 3, 10, 0, 0, 0}},    {"America/St_Johns", {2024, 11, 3, 0, 0, 0}},
      {"Australia/Lord_Howe", {2024, 4, 7, 0, 0, 0}},  {"Australia/Lord_Howe", {2024, 10, 6, 0, 0, 0}},
      {"Pacific/Chatham", {2024, 4, 7, 0, 0, 0}},      {"Pacific/Chatham", {2024, 9, 29, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.day.month) + "/" + std::to_string(c.day.day));
    // A new LocalHours per case, made after the zone is set, so nothing placed under one zone is
    // reused in the next.
    Zone zone(c.zone);
    LocalHours hours;
    std::size_t differences = 0;
    for (int hour = 0; hour < 24; ++hour)
      for (int second = 0; second < 3600; second += 7) {
        const CivilTime t{c.day.year, c.day.month, c.day.day, hour, second / 60, second % 60};
        if (hours.instant(t) != local_instant(t)) ++differences;
      }
    EXPECT_EQ(differences, 0u);
  }
}

TEST(LogLines, LocalHoursPlaceEachHourOnce) {
  Zone zone("Europe/Berlin");
  LocalHours hours;
  // Thirty thousand calls spread over hours 10, 11 and 12 of one day, each hour met many times.
  for (int i = 0; i < 30000; ++i) (void)hours.instant(CivilTime{2025, 3, 4, 10 + i % 3, i / 60 % 60, i % 60});
  // One placing of each hour's start serves all its seconds.
  EXPECT_EQ(hours.zone_lookups(), 3u);
}

TEST(LogLines, Classify) {
  struct Case {
    const char* line;
    bool found;
    LogCounts counts;
  };
  // Keywords match without regard to case and count at most once per line: LUAlua adds a single
  // lua; the counts are lua, error, taint and world transfer aborted.
  const std::vector<Case> cases = {
      {"[Lua] ERROR in taint handler", true, {1, 1, 1, 0}},
      {"World Transfer Aborted", true, {0, 0, 0, 1}},
      {"Loading add-on", false, {}},
      {"LUAlua", true, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCounts counts;
    EXPECT_EQ(classify_log_line(c.line, counts), c.found);
    EXPECT_EQ(counts.lua, c.counts.lua);
    EXPECT_EQ(counts.error, c.counts.error);
    EXPECT_EQ(counts.taint, c.counts.taint);
    EXPECT_EQ(counts.world_transfer_aborted, c.counts.world_transfer_aborted);
  }
}

TEST(LogScan, SinceMtimesAndSamples) {
  Zone zone("Europe/Berlin");
  harvest_test::GameLayout g;
  const fs::path logs = g.game / "Logs";
  const TimePoint since = local(2025, 3, 1, 12, 0, 0);
  // Dated lines decide by their own time; undated lines by the file's modification time.
  std::string many;
  // Twenty dated lines on 2 March, a day after since, each naming both Lua and error.
  for (int i = 1; i <= 20; ++i) many += "2025-03-02 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " Lua error " + std::to_string(i) + "\n";
  g.put(logs / "a.txt", many);
  // Its 28 February line is dropped by its own date though the file is new enough, its undated
  // line is kept by the file's time, and its last line is dated but names no keyword.
  g.put(logs / "B.txt", "2025-02-28 10:00:00 lua error\r\nundated taint line\r\n2025-03-02 10:00:00 nothing here\r\n");
  g.put(logs / "old.txt", "undated lua line\n");
  g.put(logs / "Taint.log", "2025-03-02 10:00:00 taint\n");
  // Taint.log under that exact name is not in the expected list while taint.log is, and folder.log
  // is a folder.
  g.put(logs / "taint.log", "2025-03-02 10:00:00 taint");
  fs::create_directories(logs / "folder.log");
  for (const char* f : {"a.txt", "B.txt", "Taint.log", "taint.log"}) set_mtime(logs / f, since);
  // One second before since: the undated line in old.txt is left out and the file is not listed.
  set_mtime(logs / "old.txt", since - std::chrono::seconds(1));

  const LogScan scan = scan_game_logs(g.game, since);
  // Files list in byte order of name, B before a before taint; match_count 22 is 1 + 20 + 1, and
  // only the first eight matching lines of a.txt are kept as samples.
  ASSERT_EQ(scan.files.size(), 3u);
  EXPECT_EQ(scan.files[0].file, "B.txt");
  EXPECT_EQ(scan.files[0].matches, 1u);
  EXPECT_EQ(scan.files[0].samples, std::vector<std::string>{"undated taint line"});
  EXPECT_EQ(scan.files[1].file, "a.txt");
  EXPECT_EQ(scan.files[1].matches, 20u);
  ASSERT_EQ(scan.files[1].samples.size(), 8u);
  EXPECT_EQ(scan.files[1].samples[7], "2025-03-02 10:00:08 Lua error 8");
  EXPECT_EQ(scan.files[1].mtime, "2025-03-01T12:00:00+01:00");
  EXPECT_EQ(scan.files[2].file, "taint.log");
  EXPECT_EQ(scan.match_count, 22u);
  EXPECT_EQ(scan.counts.lua, 20u);
  EXPECT_EQ(scan.counts.error, 20u);
  EXPECT_EQ(scan.counts.taint, 2u);
}

TEST(LogScan, YearRolloverLog) {
  Zone zone("Europe/Berlin");
  harvest_test::GameLayout g;
  const fs::path log = g.game / "Logs" / "FrameXML.log";
  fs::create_directories(log.parent_path());
  fs::copy_file(testing_support::fixture("logs/FrameXML.year-rollover.log"), log);
  // Written last on 18 February: its one error line, "12/19 01:53:39", is from December before.
  set_mtime(log, local(2019, 2, 18, 23, 0, 0));
  // From 1 January 2019 the December 2018 line is too early, so the file yields nothing.
  EXPECT_TRUE(scan_game_logs(g.game, local(2019, 1, 1, 0, 0, 0)).files.empty());
  const LogScan earlier = scan_game_logs(g.game, local(2018, 12, 1, 0, 0, 0));
  ASSERT_EQ(earlier.files.size(), 1u);
  EXPECT_EQ(earlier.files[0].samples,
            std::vector<std::string>{"12/19 01:53:39.571  Error loading Interface\\AddOns\\SavedInstances\\Quests.lua"});
}

TEST(LogCollect, CrashDumpsAndTaintLogs) {
  Zone zone("UTC0");
  harvest_test::GameLayout g;
  const TimePoint since = local(2025, 3, 1, 12, 0, 0);
  const std::vector<std::pair<fs::path, bool>> files = {
      {g.game / "Errors" / "CRASH-20250301.TXT", true}, {g.game / "Errors" / "Error-1.txt", true},
      {g.game / "Errors" / "crash.log", false},         {g.game / "Errors" / "errors.log", false},
      {g.game / "Errors" / "dump.dmp.old", false},      {g.game / "Logs" / "x.mdmp", true},
      {g.install / "Errors" / "a.dmp", true},           {g.install / "b.crash", true},
      {g.game / "late.dmp", true},
  };
  for (const auto& [file, kept] : files) {
    g.put(file, "dump");
    set_mtime(file, since);
  }
  g.put(g.game / "Errors" / "early.dmp", "dump");
  set_mtime(g.game / "Errors" / "early.dmp", since - std::chrono::seconds(1));

  // The files marked true are expected back, grouped by where: the install's Errors, the game's
  // Errors and Logs, the install root, then the game root; early.dmp, one second before since, is
  // left out.
  std::vector<CrashDump> dumps = collect_crash_dumps(g.install, g.game, since);
  std::vector<std::string> seen;
  for (const CrashDump& d : dumps) seen.push_back(d.where + " " + d.relative);
  std::sort(seen.begin() + 1, seen.begin() + 3);  // one folder lists in the system's order
  EXPECT_EQ(seen, (std::vector<std::string>{"wow-errors Errors/a.dmp", "forever _forever_/Errors/CRASH-20250301.TXT",
                                            "forever _forever_/Errors/Error-1.txt", "forever _forever_/Logs/x.mdmp",
                                            "wow-root b.crash", "forever-root late.dmp"}));
  // The first dump is a.dmp: its four bytes of content, a 64-digit hex digest and its time in UTC.
  EXPECT_EQ(dumps[0].size, 4u);
  EXPECT_EQ(dumps[0].sha256.size(), 64u);
  EXPECT_EQ(dumps[0].mtime, "2025-03-01T12:00:00+00:00");
  // Without the install folder only the four from the game folder remain.
  EXPECT_EQ(collect_crash_dumps(std::nullopt, g.game, since).size(), 4u);

  std::string hundred;
  for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\r\n";
  g.put(g.game / "Logs" / "Taint.log", hundred);
  set_mtime(g.game / "Logs" / "Taint.log", since);
  g.put(g.game / "Taint.log", "a\nlast without line feed");
  set_mtime(g.game / "Taint.log", since);
  g.put(g.install / "Taint.log", "old\n");
  set_mtime(g.install / "Taint.log", since - std::chrono::seconds(1));
  // Taint logs come back from the game's Logs, the game root and the install root, in that order.
  const std::vector<TaintLog> taints = collect_taint_logs(g.install, g.game, since);
  ASSERT_EQ(taints.size(), 3u);
  EXPECT_EQ(taints[0].tail_lines, 80u);
  EXPECT_EQ(taints[0].tail.front(), "line 21");
  EXPECT_EQ(taints[0].tail.back(), "line 100");
  EXPECT_EQ(taints[1].tail, (std::vector<std::string>{"a", "last without line feed"}));
  // A log older than since is still listed, flagged and with no tail.
  EXPECT_FALSE(taints[2].since_ok);
  EXPECT_TRUE(taints[2].tail.empty());
  EXPECT_EQ(taints[2].tail_lines, 0u);
  EXPECT_EQ(collect_taint_logs(std::nullopt, g.game, since).size(), 2u);
}

}  // namespace
