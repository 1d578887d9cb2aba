/*
 * Gathers what a harvest reports from the game's own files and renders it as the logs.json text.
 * collect_crash_dumps walks a fixed list of folders and records each crash-named file modified at
 * or after `since` once, with a path relative to its base, size, local mtime and SHA-256.
 * collect_taint_logs keeps the last lines of each distinct Taint.log. scan_game_logs feeds every
 * other file under Logs through read_lines, counting lines that classify_log_line marks and that
 * are not dated before `since`. write_logs_json turns the assembled HarvestLogs into pretty JSON.
 */
#include "harvest/logs.h"

#include <algorithm>
#include <deque>
#include <set>

#include "fsx/fsx.h"
#include "harvest/listing.h"
#include "harvest/log_lines.h"
#include "util/json_write.h"
#include "util/text.h"
#include "util/utf8.h"

namespace harvest {

namespace {

std::string path_text(const fs::path& p) { return utf8::lossy(p.string()); }

// An error reads as size 0, so a file that vanished or cannot be inspected is still listed rather
// than dropped.
std::uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : size;
}

// Any error reads as false, so an entry that cannot be inspected is skipped instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Case-insensitive on ASCII only: "CrashLog.TXT" and "x.MDMP" match, while "errors.log" does not.
bool is_crash_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return lower.ends_with(".dmp") || lower.ends_with(".mdmp") || lower.ends_with(".crash") ||
         (lower.starts_with("error") && lower.ends_with(".txt")) || (lower.starts_with("crash") && lower.ends_with(".txt"));
}

// Keys are written in this fixed order; the last key is the phrase itself, not a field name.
OrderedJson counts_json(const LogCounts& c) {
  OrderedJson o = OrderedJson::object();
  o["lua"] = c.lua;
  o["error"] = c.error;
  o["taint"] = c.taint;
  o["World transfer aborted"] = c.world_transfer_aborted;
  return o;
}

void add(LogCounts& into, const LogCounts& more) {
  into.lua += more.lua;
  into.error += more.error;
  into.taint += more.taint;
  into.world_transfer_aborted += more.world_transfer_aborted;
}

}  // namespace

bool classify_log_line(std::string_view line, LogCounts& counts) {
  // Log lines are short: lower-case them on the stack, not in a new string each.
  char stack[512];
  std::string heap;
  std::string_view lower;
  // Lines of up to 512 bytes are folded on the stack; longer ones, which the splitter allows up to
  // max_line_bytes, take a heap copy.
  if (line.size() <= sizeof stack) {
    // Only A to Z are folded, so bytes of multi-byte UTF-8 characters pass unchanged.
    std::transform(line.begin(), line.end(), stack, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    lower = std::string_view(stack, line.size());
  } else {
    heap = text::ascii_lower(line);
    lower = heap;
  }
  bool any = false;
  // Each counter rises at most once per line however often its word appears: "Lua error: error in
  // taint" adds 1 to lua, error and taint.
  const auto count = [&](std::string_view word, std::uint64_t& counter) {
    if (lower.find(word) == std::string_view::npos) return;
    ++counter;
    any = true;
  };
  count("lua", counts.lua);
  count("error", counts.error);
  count("taint", counts.taint);
  // The phrase must appear whole, with single spaces, within one line.
  count("world transfer aborted", counts.world_transfer_aborted);
  return any;
}

std::vector<CrashDump> collect_crash_dumps(const std::optional<fs::path>& install_folder, const fs::path& game_folder,
                                           TimePoint since) {
  struct Place {
    fs::path folder;
    fs::path base;
    const char* where;
    const char* prefix;
  };
  std::vector<Place> places;
  // The order of places matters: when folders overlap, as when the install folder is the game
  // folder, a file is recorded only under the first place that lists it, with that place's label
  // and prefix.
  if (install_folder) places.push_back({*install_folder / "Errors", *install_folder, "wow-errors", ""});
  places.push_back({game_folder / "Errors", game_folder, "forever", "_forever_/"});
  places.push_back({game_folder / "Logs", game_folder, "forever", "_forever_/"});
  if (install_folder) places.push_back({*install_folder, *install_folder, "wow-root", ""});
  places.push_back({game_folder, game_folder, "forever-root", ""});

  std::vector<CrashDump> out;
  std::set<fs::path> taken;
  for (const Place& place : places) {
    for (const fs::path& file : list_folder(place.folder)) {
      if (!is_file(file) || !is_crash_name(utf8::lossy(file.filename().string()))) continue;
      const TimePoint mtime = file_mtime(file);
      // `taken` compares paths lexically, so the same file reached through differently spelled
      // paths would count twice.
      if (mtime < since || !taken.insert(file).second) continue;
      // A file below its base gets prefix plus the path under it, e.g. game_folder/Logs/x.dmp
      // becomes "_forever_/Logs/x.dmp"; when no relative path exists or it climbs out with "..",
      // only the file name is used.
      const fs::path below = file.lexically_relative(place.base);
      std::string relative = below.empty() || below.string().starts_with("..")
                                 ? utf8::lossy(file.filename().string())
                                 : place.prefix + utf8::lossy(below.generic_string());
      // The relative text then uses forward slashes only, including any backslash that was part of
      // a name.
      std::replace(relative.begin(), relative.end(), '\\', '/');
      // A file that cannot be hashed is still reported, with an empty sha256.
      auto digest = fsx::sha256_file(file);
      out.push_back(CrashDump{path_text(file), std::move(relative), size_or_zero(file), format_local_time(mtime),
                              digest ? std::move(*digest) : std::string(), place.where});
    }
  }
  return out;
}

std::vector<TaintLog> collect_taint_logs(const std::optional<fs::path>& install_folder, const fs::path& game_folder,
                                         TimePoint since) {
  std::vector<fs::path> candidates = {game_folder / "Logs", game_folder / "WTF", game_folder};
  if (install_folder) {
    candidates.push_back(*install_folder / "Logs");
    candidates.push_back(*install_folder);
  }
  std::vector<TaintLog> out;
  std::set<fs::path> taken;
  for (const fs::path& folder : candidates) {
    const fs::path file = folder / "Taint.log";
    // A Taint.log reached from two candidate folders, such as when the install folder is the game
    // folder, is reported once.
    if (!is_file(file) || !taken.insert(file).second) continue;
    const TimePoint mtime = file_mtime(file);
    // A log older than `since` is still listed, with since_ok false and no tail read.
    TaintLog log{path_text(file), size_or_zero(file), format_local_time(mtime), mtime >= since, 0, {}};
    if (log.since_ok) {
      // Only the last lines are kept, so a log of any size needs room for those alone.
      std::deque<std::string> ring;
      const bool read = read_lines(file, [&](std::string_view line) {
        if (ring.size() == taint_tail_lines) ring.pop_front();
        ring.emplace_back(line);
      });
      // A failed read leaves the tail empty while since_ok stays true.
      if (read) log.tail.assign(std::make_move_iterator(ring.begin()), std::make_move_iterator(ring.end()));
    }
    // The number of kept lines, not the file's line count.
    log.tail_lines = log.tail.size();
    out.push_back(std::move(log));
  }
  return out;
}

LogScan scan_game_logs(const fs::path& game_folder, TimePoint since) {
  LogScan scan;
  // One LocalHours serves every file, so an hour placed for one log is not asked of the time zone
  // again for the next.
  LocalHours hours;
  for (const auto& [name, file] : list_by_name(game_folder / "Logs")) {
    // Taint.log is reported by collect_taint_logs, so it is not scanned here; the name test is
    // case-sensitive.
    if (!is_file(file) || name == "Taint.log") continue;
    const TimePoint mtime = file_mtime(file);
    const CivilTime modified = local_civil(mtime);
    LogMatch match{utf8::lossy(name), path_text(file), format_local_time(mtime), 0, {}, {}};
    const bool read = read_lines(file, [&](std::string_view line) {
      LogCounts found;
      // Counting comes before dating because dating costs more; `found` is fresh per line, so only
      // a line that also passes the time test adds to the file's counts.
      if (!classify_log_line(line, found)) return;
      const LineTime when = line_time(line, modified, hours);
      // A dated line is judged by its own time even when the file is newer; an unplaced line is
      // always kept; only an undated line falls back to the file's mtime.
      if (when.kind == LineTime::Kind::at && when.instant < since) return;
      if (when.kind == LineTime::Kind::none && mtime < since) return;
      add(match.counts, found);
      ++match.matches;
      // The samples are the first log_samples matching lines, in file order.
      if (match.samples.size() < log_samples) match.samples.emplace_back(line);
    });
    // A file that fails partway counts for nothing, not for the part read before the failure.
    if (!read || match.matches == 0) continue;
    // Totals gather only files that were read whole and had at least one match.
    add(scan.counts, match.counts);
    scan.match_count += match.matches;
    scan.files.push_back(std::move(match));
  }
  return scan;
}

std::string write_logs_json(const HarvestLogs& logs) {
  OrderedJson o = OrderedJson::object();
  o["stamp"] = logs.stamp;
  o["harvestedAt"] = logs.harvested_at;
  o["since"] = logs.since;
  o["afterInstall"] = logs.after_install;
  // A missing install root is written as null, not as an empty string.
  o["wowRoot"] = logs.wow_root ? OrderedJson(*logs.wow_root) : OrderedJson(nullptr);
  o["foreverRoot"] = logs.forever_root;
  o["wtfPath"] = logs.wtf_path;
  o["fileCount"] = logs.file_count;
  OrderedJson crashes = OrderedJson::array();
  for (const CrashDump& c : logs.crash_dumps)
    crashes.push_back(OrderedJson{{"path", c.path}, {"relative", c.relative}, {"size", c.size}, {"mtime", c.mtime},
                                  {"sha256", c.sha256}, {"where", c.where}});
  o["crashDumps"] = std::move(crashes);
  OrderedJson taints = OrderedJson::array();
  for (const TaintLog& t : logs.taint_logs)
    taints.push_back(OrderedJson{{"path", t.path}, {"size", t.size}, {"mtime", t.mtime}, {"sinceOk", t.since_ok},
                                 {"tailLines", t.tail_lines}, {"tail", t.tail}});
  o["taintLogs"] = std::move(taints);
  OrderedJson matches = OrderedJson::array();
  for (const LogMatch& m : logs.log_matches)
    matches.push_back(OrderedJson{{"file", m.file}, {"path", m.path}, {"mtime", m.mtime}, {"matches", m.matches},
                                  {"counts", counts_json(m.counts)}, {"samples", m.samples}});
  o["logMatches"] = std::move(matches);
  o["logCounts"] = counts_json(logs.log_counts);
  o["logMatchCount"] = logs.log_match_count;
  return jsonw::pretty(o);
}

}  // namespace harvest
