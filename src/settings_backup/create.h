#pragma once

// Making a settings backup: the guide's SavedVariables and, on request, the interface layout
// files and Config.wtf's interface lines, into a new verified zip in the local backup folder, with
// an optional copy into the OneDrive backup folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings_backup/document.h"
#include "util/error.h"
#include "util/time.h"

namespace settings_backup {

namespace fs = std::filesystem;

struct CollectedFile {
  Entry entry;
  std::string bytes;
};

struct BackupResult {
  fs::path zip;
  std::optional<fs::path> onedrive_zip;  // "onedriveZip"
  Manifest manifest;
  std::optional<std::string> note;
};

// The local time as "%Y%m%d-%H%M%S": the name of backup zips and undo records.
std::string backup_stamp(const timefmt::Clock& clock = timefmt::system_clock());

// The file read whole, with its size and digest; nothing when it cannot be read. A file above the
// reader's entry cap comes back without its bytes, for the check before writing to refuse.
std::optional<CollectedFile> collect_backup_file(const fs::path& source, std::string path, Scope scope,
                                                 std::string account, std::optional<std::string> realm,
                                                 std::optional<std::string> character, std::string rel,
                                                 std::string kind);

// Equal length and equal field by field, position by position.
bool same_entries(const std::vector<Entry>& a, const std::vector<Entry>& b);

// The reader's entry checks and caps applied to what is about to be written: the first breach,
// with the reader's own text, so that a zip that could not read back is never written.
std::expected<void, Error> check_before_write(std::string_view manifest_text, const std::vector<CollectedFile>& files);

std::expected<BackupResult, Error> create_settings_backup(const fs::path& addons, const fs::path& local_folder,
                                                          bool include_ui, const std::optional<fs::path>& onedrive_folder,
                                                          const timefmt::Clock& clock = timefmt::system_clock());

}  // namespace settings_backup
