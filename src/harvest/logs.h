#pragma once

// What a harvest finds in the game's own files since an instant: crash files, taint logs and log
// lines about Lua, errors, taint or an aborted world transfer, and the report `logs.json`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/times.h"

namespace harvest {

namespace fs = std::filesystem;

struct LogCounts {
  std::uint64_t lua = 0;
  std::uint64_t error = 0;
  std::uint64_t taint = 0;
  std::uint64_t world_transfer_aborted = 0;
};

struct CrashDump {
  std::string path;
  std::string relative;
  std::uint64_t size = 0;
  std::string mtime;
  std::string sha256;
  std::string where;
};

struct TaintLog {
  std::string path;
  std::uint64_t size = 0;
  std::string mtime;
  bool since_ok = false;
  std::uint64_t tail_lines = 0;
  std::vector<std::string> tail;
};

struct LogMatch {
  std::string file;
  std::string path;
  std::string mtime;
  std::uint64_t matches = 0;
  LogCounts counts;
  std::vector<std::string> samples;
};

struct LogScan {
  std::vector<LogMatch> files;
  LogCounts counts;
  std::uint64_t match_count = 0;
};

// The content of logs.json.
struct HarvestLogs {
  std::string stamp;
  std::string harvested_at;
  std::string since;
  bool after_install = false;
  std::optional<std::string> wow_root;
  std::string forever_root;
  std::string wtf_path;
  std::uint64_t file_count = 0;
  std::vector<CrashDump> crash_dumps;
  std::vector<TaintLog> taint_logs;
  std::vector<LogMatch> log_matches;
  LogCounts log_counts;
  std::uint64_t log_match_count = 0;
};

// The kept lines of a taint log and the samples of a log file.
inline constexpr std::size_t taint_tail_lines = 80;
inline constexpr std::size_t log_samples = 8;

// Adds 1 to each counter whose word the line holds (ASCII letters folded); true when any did.
bool classify_log_line(std::string_view line, LogCounts& counts);

// The collectors never fail: what cannot be listed or read is left out.
std::vector<CrashDump> collect_crash_dumps(const std::optional<fs::path>& install_folder, const fs::path& game_folder,
                                           TimePoint since);
std::vector<TaintLog> collect_taint_logs(const std::optional<fs::path>& install_folder, const fs::path& game_folder,
                                         TimePoint since);
LogScan scan_game_logs(const fs::path& game_folder, TimePoint since);

// Pretty-printed JSON, keys in record order.
std::string write_logs_json(const HarvestLogs& logs);

}  // namespace harvest
