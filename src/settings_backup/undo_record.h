#pragma once

// The undo record of a settings restore ("undo.json" in its folder below the data folder's
// "settings-restore-undo"), and the listing of the records.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_backup/wtf.h"
#include "util/error.h"
#include "util/json_reader.h"

namespace settings_backup {

inline constexpr char undo_folder_name[] = "settings-restore-undo";
inline constexpr char undo_file_name[] = "undo.json";

// The largest "undo.json" that is read. A record lists one line per restored file; a restore whose
// record would be larger is refused before it writes anything.
inline constexpr std::uint64_t max_undo_size = 16ull << 20;

struct UndoFile {
  std::string dest;  // path below WTF, "/" separated
  bool existed = false;
  std::optional<std::string> sha256_before;  // "sha256Before"
  std::string sha256_after;                  // "sha256After"

  bool operator==(const UndoFile&) const = default;
};

struct UndoManifest {
  std::string created;
  std::string from_backup;  // "fromBackup"
  std::vector<UndoFile> files;
  bool undone = false;

  bool operator==(const UndoManifest&) const = default;
};

// One element of "files": "dest", "existed", "sha256After" required, "sha256Before" null or absent.
std::expected<UndoFile, Error> deserialize_undo_file(const json::Value& value);

// The whole "undo.json"; the JSON reader's text on failure.
std::expected<UndoManifest, Error> parse_undo_manifest(std::string_view text);

// "undo.json" of a record folder, read and parsed; the file error's or the JSON reader's text.
std::expected<UndoManifest, Error> read_undo_manifest(const std::filesystem::path& record);

// One readable record as the overview lists it.
struct UndoListEntry {
  std::string id;  // the record folder's name
  std::string created;
  std::uint64_t files = 0;
  bool undone = false;
};

// The next record from `cursor` on among the listed record folders whose "undo.json" reads and
// parses; folders that do not are stepped over. Nothing at the end.
std::optional<UndoListEntry> next_undo_record(const Listing& folders, std::size_t& cursor);

}  // namespace settings_backup
