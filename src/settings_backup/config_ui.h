#pragma once

// The interface lines of Config.wtf: the filter that picks them for a backup and the merge that
// puts a backup's lines into this PC's file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_backup {

// The game does not always write UTF-8 (a Latin-1 account name, an adapter name), so these work
// on bytes: a byte that is not UTF-8 is neither white space nor a control character, and every
// line is written back exactly as it was read.

struct ConfigFilter {
  std::string interface_text;                // the kept lines, byte for byte, each ended by the file's separator
  std::vector<std::string> excluded_keys;    // as written (as UTF-8 text), ascending by bytes, once each
};

// The key of a "SET key value" line, lower-cased (full Unicode; bytes that are not UTF-8 stay),
// or nothing for another line.
std::optional<std::string> config_set_key(std::string_view line);

// Keeps the SET lines of interface settings (by key prefix) that hold nothing sensitive.
ConfigFilter filter_config_ui(std::string_view config_bytes);

// The bytes a restore writes at `destination` for a backup file of `kind`. Config.wtf is never
// replaced: its lines are merged with the backup's interface lines (only those the filter keeps,
// and none holding a control character), whatever kind the backup claims for it; every other
// line of the file stays byte for byte.
std::string restore_content(const std::filesystem::path& destination, std::string_view kind, std::string_view bytes);

// The same, given the destination's current bytes (empty when there is no file), for a caller that
// has read them already: the merge then uses exactly what was read, whatever its size.
std::string restore_content(const std::filesystem::path& destination, std::string_view kind, std::string_view bytes,
                            std::string_view current);

// True when a restore merges into `destination` rather than replacing it: for the kind
// "config-ui", and for any file named Config.wtf whatever kind the backup claims for it.
bool restore_merges(const std::filesystem::path& destination, std::string_view kind);

}  // namespace settings_backup
