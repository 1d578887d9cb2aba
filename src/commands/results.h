#pragma once

// Builders of the free-form results some commands answer with. Every object is a `Json`, whose
// members are kept in ascending byte order of their keys at every depth, whatever order they are
// put in; putting a key again replaces its value. Records written in field order are
// `OrderedJson` and cannot be passed here by mistake. Every text is made valid UTF-8 first.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "manifest/manifest.h"
#include "util/json_write.h"

namespace commands {

// Any value, a nested object or list among them, copied unchanged.
void json_put_value(Json& object, std::string_view key, Json value);
void json_put_str(Json& object, std::string_view key, std::string_view value);
// Null when absent.
void json_put_opt_str(Json& object, std::string_view key, const std::optional<std::string>& value);
void json_put_str_list(Json& object, std::string_view key, std::span<const std::string> values);
void json_put_bool(Json& object, std::string_view key, bool value);
void json_put_u64(Json& object, std::string_view key, std::uint64_t value);
void json_put_u32(Json& object, std::string_view key, std::uint32_t value);

// "interface": the number, or null when absent.
void json_put_interface(Json& object, std::optional<std::uint32_t> interface_version);
// "file": {"name", "sha256", "size", "url"}.
void json_put_file_entry(Json& object, const manifest::FileEntry& entry);
// "packs": one object per pack: "file", "folder", "id", "managerMin" (or null), "name",
// "notes", "version".
void json_put_packs(Json& object, std::span<const manifest::PackEntry> packs);
// "state": the name of a pack state ("NotInstalled", "Current", "Outdated", "Damaged").
void json_put_state(Json& object, std::string_view state_name);

// An object with one member per map entry.
void json_put_tree(Json& object, std::string_view key, const std::map<std::string, std::string>& tree);
// "world": one member per name holding [old count, new count].
void json_put_world(Json& object, const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& world);
// A list of [key, title] pairs.
void json_put_list(Json& object, std::string_view key, std::span<const std::pair<std::string, std::string>> items);
// A list of free-form values, each copied unchanged.
void json_put_value_list(Json& object, std::string_view key, std::span<const Json> values);
// "baseline_count": the number, or null when absent.
void json_put_baseline_count(Json& object, std::optional<std::int64_t> count);

}  // namespace commands
