#pragma once

// Add-on backups in the data folder's "backups": one folder per backup, named by its id, holding
// backup.json, SHA256SUMS.txt and copies of the guide folders that were installed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/update_report.h"
#include "paths/paths.h"
#include "util/error.h"

namespace install {

namespace fs = std::filesystem;

inline constexpr char backups_folder[] = "backups";
inline constexpr char backup_info_file[] = "backup.json";
inline constexpr char sums_file[] = "SHA256SUMS.txt";

struct BackupInfo {
  std::string id;
  std::optional<std::string> version;
  std::string created;  // RFC 3339, local offset
  std::vector<std::string> folders;
  std::uint64_t files = 0;
};

// "<folder>/<relative path with / separators>" → 64 lower-case hex digits, in byte order.
using FileHashes = std::map<std::string, std::string>;

// The backups whose backup.json reads, newest first (ids in descending byte order). Never fails.
std::vector<BackupInfo> list_backups(const fs::path& data_dir);

// Hashes every file below root/<name> for each name. Fails with "file error: …".
std::expected<FileHashes, Error> hash_folders(const fs::path& root, const std::vector<std::string>& names);

// The checksum list: "<digest>  <key>\n" per file, in map order.
std::string sums_text(const FileHashes& hashes);

// backup.json's text: keys in field order, null for no version, no line break at the end.
std::string write_backup_info(const BackupInfo& info);

// Reads backup.json leniently (version may be missing or null; other keys ignored; the five-value
// array form reads too). The error is the JSON reader's text.
std::expected<BackupInfo, Error> read_backup_info(std::string_view text);

// Copies the installed guide folders into a new backup, proves the copy by hashing both sides,
// writes its records and prunes. Nothing when no guide folder is installed.
std::expected<std::optional<BackupInfo>, Error> make_backup(const paths::InstallContext& ctx);

// Keeps the newest `keep_backups` backups (at least one) and removes the rest.
std::expected<void, Error> prune_backups(const paths::InstallContext& ctx);

// Checks a backup against its checksum list, makes a safety backup of what is installed and
// swaps the backup's folders in.
std::expected<UpdateReport, Error> restore_backup(const paths::InstallContext& ctx, const std::string& id);

}  // namespace install
