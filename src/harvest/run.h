#pragma once

// A harvest followed by its comparison with the harvest made before it, and the Markdown report
// of that comparison.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/collect.h"
#include "harvest/compare.h"
#include "util/error.h"
#include "util/time.h"

namespace harvest {

struct HarvestOutcome {
  HarvestResult harvest;
  CompareResult compare;
  std::string summary;  // also the content of the stamp folder's summary.md
};

// Harvests from the AddOns folder into the harvest folder, compares with the previous harvest
// there and writes summary.md, then state.json: a harvest stopped before its summary leaves the
// next one's start of the logs where it was. Fails with collect_harvest's text or the write
// error of summary.md or state.json.
std::expected<HarvestOutcome, Error> harvest_and_compare(const std::filesystem::path& addons,
                                                         const std::filesystem::path& harvest_folder,
                                                         bool after_install, const timefmt::Clock& clock);

// The names among `names` that can be the harvest before `current`: longer than 12 bytes and
// sorting before it in the order of `stamp_before`. (Only folders should be passed.)
std::vector<std::string> next_older_stamp(const std::vector<std::string>& names, std::string_view current);

struct PreviousHarvest {
  std::string name;                // the folder's name as text, for order and display
  std::filesystem::path folder;    // the folder itself
};

// The previous harvest in the harvest folder, if any: among the folders that hold summary.md as
// a regular file (what only a finished harvest has), the greatest name `next_older_stamp` keeps,
// in the same order.
std::optional<PreviousHarvest> previous_stamp(const std::filesystem::path& harvest_folder, std::string_view current);

// The report: old name (or "(none)"), new name, comparison; ends with a line feed.
std::string summary_text(std::string_view old_name, std::string_view new_name, const CompareResult& compare);

}  // namespace harvest
