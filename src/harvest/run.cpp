#include "harvest/run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "harvest/hooks.h"
#include "harvest/listing.h"
#include "harvest/snapshot.h"
#include "harvest/stamps.h"
#include "util/path_parts.h"
#include "util/utf8.h"

namespace harvest {

namespace fs = std::filesystem;

namespace {

std::string compact_or_null(const Json& object, const char* member) {
  if (!object.is_object()) return "null";
  const auto it = object.find(member);
  return it == object.end() ? "null" : it->dump();
}

std::optional<Json> read_logs(const fs::path& file) {
  const auto bytes = fsx::read_file(file, std::uint64_t(1) << 30);
  if (!bytes) return std::nullopt;
  Json logs = Json::parse(*bytes, nullptr, false);
  if (logs.is_discarded()) return std::nullopt;
  return logs;
}

// Whether an entry of the harvest folder is a finished harvest: a folder (a link to one counts)
// holding summary.md as a regular file of its own. The summary is the last thing a harvest
// writes, so a harvest that failed, or was stopped before it, never becomes the one compared
// with. One look decides it: the path through the entry resolves only when the entry is a folder.
bool is_finished_harvest(const fs::path& entry) {
  struct stat st {};
  const fs::path summary = entry / "summary.md";
  return ::fstatat(AT_FDCWD, summary.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> next_older_stamp(const std::vector<std::string>& names, std::string_view current) {
  std::vector<std::string> out;
  for (const std::string& name : names)
    if (name.size() > 12 && stamp_before(name, current)) out.push_back(name);
  return out;
}

std::optional<PreviousHarvest> previous_stamp(const fs::path& harvest_folder, std::string_view current) {
  std::vector<PreviousHarvest> folders;
  for (const fs::path& entry : list_folder(harvest_folder)) {
    if (is_finished_harvest(entry)) folders.push_back({utf8::lossy(entry.filename().string()), entry});
  }
  std::vector<std::string> names;
  for (const PreviousHarvest& f : folders) names.push_back(f.name);
  const std::vector<std::string> older = next_older_stamp(names, current);
  if (older.empty()) return std::nullopt;
  const std::string& greatest = *std::max_element(older.begin(), older.end(), stamp_before);
  // Names that differ only in bytes that are not UTF-8 read alike; the greatest real name wins,
  // so the choice does not depend on the listing's order.
  const PreviousHarvest* chosen = nullptr;
  for (const PreviousHarvest& f : folders)
    if (f.name == greatest && (!chosen || f.folder.filename() > chosen->folder.filename())) chosen = &f;
  return *chosen;
}

std::string summary_text(std::string_view old_name, std::string_view new_name, const CompareResult& c) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("# Harvest compare {} \u2192 {}", old_name, new_name));
  lines.emplace_back();
  lines.emplace_back("## LearnDB quests");
  lines.push_back(fmt::format("Quests **{} \u2192 {}** (added {}, removed {}, changed {}).", c.quests_old, c.quests_new,
                              c.quests_added.size(), c.quests_removed.size(), c.quests_changed.size()));
  for (const auto& [key, title] : c.quests_added) lines.push_back(fmt::format("- added `{}` {}", key, title));
  for (const auto& [key, title] : c.quests_removed) lines.push_back(fmt::format("- REMOVED `{}` {}", key, title));
  lines.emplace_back();
  lines.emplace_back("## LearnDB world");
  for (const auto& [name, counts] : c.world)
    lines.push_back(fmt::format("- {}: {} \u2192 {}", name, counts.first, counts.second));
  lines.emplace_back();
  lines.emplace_back("## Characters");
  if (c.characters.empty()) lines.emplace_back("No character SavedVariables.");
  for (const Json& ch : c.characters) {
    const auto name = ch.is_object() && ch.contains("name") && ch["name"].is_string() ? ch["name"].get<std::string>()
                                                                                      : std::string("?");
    lines.push_back(fmt::format("- {}: level {} \u2192 {}, zozirDone {} \u2192 {}", name, compact_or_null(ch, "level_old"),
                                compact_or_null(ch, "level_new"), compact_or_null(ch, "done_old"),
                                compact_or_null(ch, "done_new")));
  }
  lines.emplace_back();
  lines.emplace_back("## Errors");
  lines.push_back(fmt::format("New error-log entries: {}. BugGrabber new: {}. Crash dumps: {}.", c.new_errors.size(),
                              c.new_bugs.size(), c.crash_dumps));
  if (c.baseline_count)
    lines.push_back(fmt::format("Known {} aura-taint entry count: {}{}.", known_aura_version, *c.baseline_count,
                                c.baseline_increased ? " (INCREASED)" : ""));
  for (std::size_t i = 0; i < c.new_errors.size() && i < 20; ++i)
    lines.push_back(fmt::format("- {}", json_member_text(c.new_errors[i], "message")));
  lines.emplace_back();
  lines.push_back(fmt::format("**Verdict:** {}", c.has_new_errors || c.quest_drops
                                                      ? "needs a look (new errors or quest drops)"
                                                      : "clean"));
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::expected<HarvestOutcome, Error> harvest_and_compare(const fs::path& addons, const fs::path& harvest_folder,
                                                         bool after_install, const timefmt::Clock& clock) {
  auto copied = copy_harvest(addons, harvest_folder, std::nullopt, after_install, clock);
  if (!copied) return std::unexpected(std::move(copied.error()));
  const fs::path stamp_folder = copied->harvest.folder;
  // The zip is written while the new snapshot is read: both only read the copies. A failed zip
  // fails the command as before; the snapshot read beside it is dropped.
  auto zipping = std::async(std::launch::async, [&copied] { return write_harvest_zip(*copied); });
  const HarvestSnapshot new_snap = load_harvest_snapshot(stamp_folder / "raw");
  if (auto zipped = zipping.get(); !zipped) return std::unexpected(std::move(zipped.error()));
  harvest_collected(stamp_folder);
  const std::string current = path_parts::last_component(stamp_folder).value_or("");
  const std::optional<PreviousHarvest> previous = previous_stamp(harvest_folder, current);
  const HarvestSnapshot old_snap = previous ? load_older_snapshot(previous->folder / "raw", new_snap) : HarvestSnapshot{};
  CompareResult compare = compare_harvests(old_snap, new_snap, read_logs(stamp_folder / "logs.json"));
  std::string summary = summary_text(previous ? std::string_view(previous->name) : "(none)", current, compare);
  if (auto w = fsx::write_atomic(stamp_folder / "summary.md", summary); !w)
    return std::unexpected(Error{std::move(w.error().text)});
  // Only now: the next harvest compares with the last one that has its summary, and it must read
  // the logs from that one's start too, or what came in a harvest stopped before its summary is
  // never reported. When this write fails, the next harvest reads from further back and reports
  // some log lines again, which is the safe way to be wrong.
  if (auto w = write_harvest_state(*copied); !w) return std::unexpected(std::move(w.error()));
  return HarvestOutcome{std::move(copied->harvest), std::move(compare), std::move(summary)};
}

}  // namespace harvest
