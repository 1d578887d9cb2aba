#pragma once

// A harvest: copies of the SavedVariables of the guide, BugGrabber and BugSack, their checksum
// list, the log report, a zip of all of it in a new stamp folder, and the state file that
// remembers when the harvest ran.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harvest/logs.h"
#include "util/error.h"
#include "util/time.h"

namespace harvest {

struct HarvestResult {
  std::string dir;
  std::string zip;
  std::vector<std::string> files;
  HarvestLogs logs;
  // The stamp folder itself. `dir` is only its text for display: a name that is not UTF-8 does
  // not survive the way back from that text.
  fs::path folder;
};

// A harvest whose copies, SHA256SUMS.txt and logs.json are written; the zip and state.json are
// still to come.
struct CopiedHarvest {
  HarvestResult harvest;
  fs::path harvest_folder;
  fs::path zip;
  TimePoint started;
};

// The steps of collect_harvest up to logs.json, then the zip, then state.json. Apart, the copies
// can be read while the zip is written, and a caller with more to do for the harvest writes
// state.json only once that is done too: the next harvest reads its logs from the instant stored
// there, so it must be that of a harvest that was finished. Each fails with its own error's text.
std::expected<CopiedHarvest, Error> copy_harvest(const fs::path& addons, const fs::path& harvest_folder,
                                                 std::optional<TimePoint> since, bool after_install,
                                                 const timefmt::Clock& clock);
std::expected<void, Error> write_harvest_zip(const CopiedHarvest& copied);
std::expected<void, Error> write_harvest_state(const CopiedHarvest& copied);

// Makes a harvest into a new stamp folder of `harvest_folder`. Without `since` the previous
// harvest's start (state.json) is the instant logs are read from. `clock` gives the start and
// the stamps.
std::expected<HarvestResult, Error> collect_harvest(const fs::path& addons, const fs::path& harvest_folder,
                                                    std::optional<TimePoint> since, bool after_install,
                                                    const timefmt::Clock& clock);

// True for a file that a harvest copies, given the name of its folder and its own: in a folder
// named exactly "SavedVariables", a ".lua" or ".lua.bak" name whose stem starts with the guide's,
// BugGrabber's or BugSack's name.
bool is_harvested_file(std::string_view folder_name, std::string_view file_name);

// Copy names for the selected files ("/"-separated paths below `root`), in order, each distinct
// from the earlier ones.
std::vector<std::string> copy_names(const fs::path& root, const std::vector<std::string>& files);

// The content of SHA256SUMS.txt for the relative names below the stamp folder.
std::string sha256_lines(const std::vector<std::string>& names, const fs::path& stamp_folder);

}  // namespace harvest
