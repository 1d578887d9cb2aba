#include "harvest/collect.h"

#include <set>

#include <fmt/format.h>
#include <zip.h>

#include "archive/zip_entry.h"
#include "archive/zip_files.h"
#include "fsx/fsx.h"
#include "harvest/messages.h"
#include "util/json_reader.h"
#include "util/json_write.h"
#include "util/parallel.h"
#include "util/path_parts.h"
#include "util/text.h"
#include "util/utf8.h"

namespace harvest {

namespace {

std::string path_text(const fs::path& p) { return utf8::lossy(p.string()); }

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

TimePoint read_since(const fs::path& harvest_folder) {
  const auto bytes = fsx::read_file(harvest_folder / "state.json", 1024 * 1024);
  if (!bytes) return TimePoint{};
  const auto doc = json::parse(*bytes);
  if (!doc) return TimePoint{};
  const json::Value* last = json::find(*doc, "lastHarvestTime");
  const std::string* text = last ? json::as_string(*last) : nullptr;
  if (!text) return TimePoint{};
  return parse_rfc3339(*text).value_or(TimePoint{});
}

// Claims a new stamp folder: "20250301-1405", then "-2", "-3" ... with the time read afresh for
// each try. Creating the folder is the test, so two harvests can never share one.
std::expected<std::pair<std::string, fs::path>, Error> claim_stamp(const fs::path& harvest_folder,
                                                                    const timefmt::Clock& clock) {
  for (int n = 1;; ++n) {
    std::string stamp = timefmt::stamp_minutes(clock());
    if (n > 1) stamp += fmt::format("-{}", n);
    const fs::path folder = harvest_folder / stamp;
    std::error_code ec;
    const bool made = fs::create_directory(folder, ec);
    if (made) return std::pair{std::move(stamp), folder};
    if (ec && ec != std::errc::file_exists) return std::unexpected(Error{fsx::path_error(ec, folder).text});
  }
}

std::expected<void, Error> write(const fs::path& target, std::string_view bytes) {
  if (auto w = fsx::write_atomic(target, bytes); !w) return std::unexpected(Error{std::move(w.error().text)});
  return {};
}

// Entries in the given order, each the file at the stamp folder joined with its name, read and
// deflated piece by piece: a copy may be as large as the game's file, and none is held whole.
std::expected<void, Error> write_zip(const fs::path& zip_path, const fs::path& stamp_folder,
                                     const std::vector<std::string>& names) {
  int code = 0;
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) return std::unexpected(Error{fmt::format(msg::zip_failed, path_text(zip_path), archive::zip_error_text(code))});
  std::vector<archive::ZipFileInput> entries;
  entries.reserve(names.size());
  for (const std::string& name : names) entries.push_back({name, stamp_folder / name});
  auto written = archive::write_zip_files(zip, entries, parallel::default_workers());
  if (!written) {
    auto& e = written.error();
    // A file that cannot be read fails with its own error, as any other file error does.
    if (e.read) return std::unexpected(Error{std::move(e.text)});
    return std::unexpected(Error{fmt::format(msg::zip_failed, e.entry.empty() ? path_text(zip_path) : e.entry, e.text)});
  }
  return {};
}

// The file at `relative` below `root` as far up as a copy name looks (its folder and the two
// above it): a file deep in a tree has a path of thousands of parts, which need not all be made.
fs::path naming_path(const fs::path& root, std::string_view relative) {
  std::size_t start = relative.size();
  for (int parts = 0; parts < 4; ++parts) {
    const std::size_t slash = relative.rfind('/', start == 0 ? 0 : start - 1);
    if (start == 0 || slash == std::string_view::npos) return root / relative;
    start = slash;
  }
  return fs::path(relative.substr(start + 1));
}

}  // namespace

bool is_harvested_file(std::string_view folder_name, std::string_view file_name) {
  if (folder_name != "SavedVariables") return false;
  const std::string name = text::ascii_lower(utf8::lossy(file_name));
  std::string_view stem = name;
  if (stem.ends_with(".lua.bak")) stem.remove_suffix(8);
  else if (stem.ends_with(".lua")) stem.remove_suffix(4);
  else return false;
  for (std::string_view prefix : {"duvurederovo", "buggrabber", "!buggrabber", "bugsack"})
    if (stem.starts_with(prefix)) return true;
  return false;
}

std::vector<std::string> copy_names(const fs::path& root, const std::vector<std::string>& files) {
  std::vector<std::string> out;
  std::set<std::string> used;
  for (const std::string& relative : files) {
    const fs::path file = naming_path(root, relative);
    const std::string name = utf8::lossy(file.filename().string());
    const auto p = path_parts::parent(file);
    const auto c = p ? path_parts::parent(*p) : std::nullopt;
    const auto r = c ? path_parts::parent(*c) : std::nullopt;
    const std::optional<std::string> c_name = c ? path_parts::last_component(*c) : std::nullopt;
    const std::optional<std::string> r_name = r ? path_parts::last_component(*r) : std::nullopt;
    const bool account = !r_name || *r_name == "Account";
    std::string copy = !account ? fmt::format("{}-{}", c_name.value_or(""), name) : fmt::format("Account-{}", name);
    if (used.contains(copy)) {
      const std::string base = copy;
      copy = r_name ? fmt::format("{}-{}", *r_name, base) : fmt::format("2-{}", base);
      // Still taken (a third account with the same file, say): number it, keeping the
      // "Account-" start of account copies and the file name at the end.
      const std::string taken = copy;
      for (int n = 2; used.contains(copy); ++n)
        copy = account ? fmt::format("Account-{}-{}", n, taken.substr(8)) : fmt::format("{}-{}", n, taken);
    }
    used.insert(copy);
    out.push_back(std::move(copy));
  }
  return out;
}

std::string sha256_lines(const std::vector<std::string>& names, const fs::path& stamp_folder) {
  std::string out;
  for (const std::string& name : names) {
    auto digest = fsx::sha256_file(stamp_folder / name);
    out += digest ? *digest : std::string();
    out += "  " + name + "\n";
  }
  return out;
}

std::expected<CopiedHarvest, Error> copy_harvest(const fs::path& addons, const fs::path& harvest_folder,
                                                 std::optional<TimePoint> since, bool after_install,
                                                 const timefmt::Clock& clock) {
  const auto game = path_parts::grandparent(addons);
  if (!game) return std::unexpected(Error{msg::no_game_folder});
  const fs::path wtf = *game / "WTF";
  if (!is_folder(wtf)) return std::unexpected(Error{fmt::format(msg::no_wtf, path_text(wtf))});
  // The text checks, then the folder with its links resolved: a link must not lead it into the game.
  if (fsx::is_in_wtf(harvest_folder) || path_parts::is_at_or_below(harvest_folder, *game) ||
      fsx::lies_inside_resolved(harvest_folder, *game))
    return std::unexpected(Error{msg::inside_game});
  std::optional<fs::path> install_folder = path_parts::parent(*game);
  if (install_folder && !is_folder(*install_folder)) install_folder.reset();
  const TimePoint since_instant = since ? *since : read_since(harvest_folder);
  const TimePoint started = clock();

  if (auto made = fsx::make_dirs(harvest_folder); !made) return std::unexpected(Error{std::move(made.error().text)});
  auto claimed = claim_stamp(harvest_folder, clock);
  if (!claimed) return std::unexpected(std::move(claimed.error()));
  const auto& [stamp, stamp_folder] = *claimed;
  if (auto made = fsx::make_dirs(stamp_folder / "raw"); !made) return std::unexpected(Error{std::move(made.error().text)});

  // Below WTF, as listed: a deep folder's files are copied through folder handles, since their
  // whole path can be longer than the system takes. Only the files copied are kept from the walk.
  std::vector<std::string> selected;
  auto keep = [](const fsx::TreeFile& file) {
    const std::size_t slash = file.folder.rfind('/');
    return is_harvested_file(slash == std::string_view::npos ? file.folder : file.folder.substr(slash + 1), file.name);
  };
  if (auto listed = fsx::list_tree(wtf, keep)) selected = std::move(*listed);
  if (selected.empty()) return std::unexpected(Error{fmt::format(msg::nothing_to_copy, path_text(wtf))});

  std::vector<std::string> files;
  const std::vector<std::string> names = copy_names(wtf, selected);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (auto copied = fsx::copy_file_below(wtf, selected[i], stamp_folder / "raw" / names[i]); !copied)
      return std::unexpected(Error{std::move(copied.error().text)});
    files.push_back("raw/" + names[i]);
  }
  if (auto w = write(stamp_folder / "SHA256SUMS.txt", sha256_lines(files, stamp_folder)); !w)
    return std::unexpected(std::move(w.error()));

  HarvestLogs logs;
  logs.crash_dumps = collect_crash_dumps(install_folder, *game, since_instant);
  logs.taint_logs = collect_taint_logs(install_folder, *game, since_instant);
  LogScan scan = scan_game_logs(*game, since_instant);
  logs.stamp = stamp;
  logs.harvested_at = format_local_time(started);
  logs.since = format_local_time(since_instant);
  logs.after_install = after_install;
  if (install_folder) logs.wow_root = path_text(*install_folder);
  logs.forever_root = path_text(*game);
  logs.wtf_path = path_text(wtf);
  logs.file_count = files.size();
  logs.log_matches = std::move(scan.files);
  logs.log_counts = scan.counts;
  logs.log_match_count = scan.match_count;
  if (auto w = write(stamp_folder / "logs.json", write_logs_json(logs)); !w) return std::unexpected(std::move(w.error()));

  const fs::path zip_path = stamp_folder / fmt::format("harvest-{}.zip", stamp);
  return CopiedHarvest{
      HarvestResult{path_text(stamp_folder), path_text(zip_path), std::move(files), std::move(logs), stamp_folder},
      harvest_folder, zip_path, started};
}

std::expected<void, Error> write_harvest_zip(const CopiedHarvest& copied) {
  std::vector<std::string> entries = copied.harvest.files;
  entries.push_back("SHA256SUMS.txt");
  entries.push_back("logs.json");
  return write_zip(copied.zip, copied.harvest.folder, entries);
}

std::expected<void, Error> write_harvest_state(const CopiedHarvest& copied) {
  OrderedJson state = OrderedJson::object();
  state["lastHarvestTime"] = format_local_time(copied.started);
  state["lastStamp"] = copied.harvest.logs.stamp;
  state["lastZip"] = copied.harvest.zip;
  return write(copied.harvest_folder / "state.json", jsonw::pretty(state));
}

std::expected<HarvestResult, Error> collect_harvest(const fs::path& addons, const fs::path& harvest_folder,
                                                    std::optional<TimePoint> since, bool after_install,
                                                    const timefmt::Clock& clock) {
  auto copied = copy_harvest(addons, harvest_folder, since, after_install, clock);
  if (!copied) return std::unexpected(std::move(copied.error()));
  if (auto z = write_harvest_zip(*copied); !z) return std::unexpected(std::move(z.error()));
  if (auto w = write_harvest_state(*copied); !w) return std::unexpected(std::move(w.error()));
  return std::move(copied->harvest);
}

}  // namespace harvest
