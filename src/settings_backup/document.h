#pragma once

// The settings backup document: the records of "manifest.json", its JSON text and its reading.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json_reader.h"
#include "util/json_write.h"

namespace settings_backup {

inline constexpr std::uint32_t schema_version = 1;
inline constexpr char backup_kind[] = "ruzader-ivezu-zuvavado";
inline constexpr char manifest_name[] = "manifest.json";
inline constexpr char config_entry_path[] = "wtf/Config.ui.wtf";
inline constexpr char config_rel[] = "Config.wtf";

// The five kinds of backed-up file.
namespace kind {
inline constexpr char addon_account[] = "addon-account";
inline constexpr char ui_account[] = "ui-account";
inline constexpr char addon_character[] = "addon-character";
inline constexpr char ui_character[] = "ui-character";
inline constexpr char config_ui[] = "config-ui";
}  // namespace kind

enum class Scope { account, character, config };

struct Entry {
  std::string path;  // the zip entry name holding the content
  Scope scope = Scope::account;
  std::optional<std::string> account;
  std::optional<std::string> realm;
  std::optional<std::string> character;
  std::string rel;  // below the account or character folder, "/" separated; "Config.wtf" for config
  std::string kind;
  std::uint64_t size = 0;
  std::string sha256;

  bool operator==(const Entry&) const = default;
};

struct CharRef {
  std::string account;
  std::string realm;
  std::string character;

  auto operator<=>(const CharRef&) const = default;
};

struct Manifest {
  std::uint32_t schema = schema_version;
  std::string kind = backup_kind;
  std::string created;
  std::optional<std::string> addon_version;  // "addonVersion"
  std::string manager_version;               // "managerVersion"
  bool include_ui_layout = false;            // "includeUiLayout"
  std::vector<std::string> accounts;
  std::vector<CharRef> characters;
  std::vector<Entry> files;
  std::vector<std::string> excluded_config_keys;  // "excludedConfigKeys"

  bool operator==(const Manifest&) const = default;
};

// "account", "character", "config".
std::string_view scope_text(Scope scope);

// Exactly one of the three texts (case matters); otherwise "unknown variant `x`, expected ...".
std::expected<Scope, Error> parse_scope(std::string_view text);

std::vector<std::string> set_to_sorted_list(const std::set<std::string>& set);

// Puts "schema" into an object written in the indented form (its first member for every user).
void write_schema_field(OrderedJson& object, std::uint32_t schema);

// The records as JSON objects in field order; absent optional values are null.
OrderedJson entry_json(const Entry& entry);
OrderedJson char_ref_json(const CharRef& ref);
OrderedJson manifest_json(const Manifest& manifest);

// The bytes of "manifest.json": two-space indent, no line feed after the final brace.
std::string serialize_backup_manifest(const Manifest& manifest);

// The memory the lists of one manifest may take in all (32 MiB), past which the document is
// refused before they are built. A manifest of tens of thousands of real files takes a few MiB;
// the JSON text of a list of millions of empty names would take a dozen times its own size.
inline constexpr std::uint64_t max_manifest_list_bytes = 33'554'432;

// Reads "manifest.json": one JSON value, each record as an object (unknown keys skipped) or as a
// list of its field values. Errors are the JSON reader's texts with their position. The document
// is walked rather than built, so what is not kept takes no memory; a list of more than
// `max_files` file records (the zip's entry count), or lists beyond `max_manifest_list_bytes`,
// fail with "invalid length {}, expected at most {} {}", but only when the document has no other
// fault, so that every other error reads as it would without the limits.
std::expected<Manifest, Error> parse_backup_manifest(std::string_view text, std::uint64_t max_files = UINT64_MAX);

}  // namespace settings_backup
