#pragma once

// Reading and verifying a settings backup zip: the one way the program reads one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include "settings_backup/document.h"
#include "util/error.h"

namespace settings_backup {

inline constexpr std::uint64_t max_backup_entry = 67'108'864;   // declared size of one entry
inline constexpr std::uint64_t max_backup_total = 536'870'912;  // sum of the declared sizes
// A real manifest of 2,000 files is under 1 MB; a larger one could only be there to take the
// memory of the JSON reader (a list of zeros compresses a thousandfold).
inline constexpr std::uint64_t max_manifest_size = 16'777'216;

struct BackupContents {
  Manifest manifest;
  std::map<std::string, std::string> files;  // entry name -> content, for the manifest's paths
};

// Opens, reads under the caps, parses and verifies. The error text is written for the user.
std::expected<BackupContents, Error> read_settings_backup(const std::filesystem::path& zip);

// The room `verify_settings_backup` inflates entries through.
inline constexpr std::size_t verify_room = 262'144;

// The same reading and checks, with the same answers, for a caller that needs only the manifest:
// each entry is inflated through `room` (sized here, and kept by the caller for the next zip) and
// hashed as it comes, so no entry is held whole (the manifest's text excepted) and no fresh memory
// is touched for each file.
std::expected<Manifest, Error> verify_settings_backup(const std::filesystem::path& zip, std::string& room);

// The checks the reader applies to an entry name ("unexpected entry in the backup") and to one
// Entry's place ("not a settings file the Manager restores"); the creator applies them before it
// writes, so that it never makes a zip that cannot read back.
bool is_acceptable_entry_name(std::string_view name);
bool is_restorable_entry(const Entry& entry);

}  // namespace settings_backup
