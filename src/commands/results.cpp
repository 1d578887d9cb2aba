/*
 * Builds free-form Json results member by member. Every public put function ends in put, which
 * runs the key through utf8::lossy and assigns, so a repeated key overwrites. Text values pass
 * through text for the same repair. Numbers go in as unsigned 64-bit, or signed for the baseline
 * count, and absent optionals become null. Nested builders, such as the packs list, reuse these
 * same functions for their inner objects.
 */
#include "commands/results.h"

#include "util/utf8.h"

namespace commands {

namespace {

// Every member goes through here: one place that makes keys valid text and replaces a value
// already under the key.
void put(Json& object, std::string_view key, Json value) { object[utf8::lossy(key)] = std::move(value); }

// Each string value is repaired by utf8::lossy before it becomes a Json string.
Json text(std::string_view value) { return Json(utf8::lossy(value)); }

Json opt_text(const std::optional<std::string>& value) { return value ? text(*value) : Json(nullptr); }

Json text_list(std::span<const std::string> values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(text(value));
  return list;
}

// The keys pass through the put functions, so the object comes out as name, sha256, size, url
// whatever the order here.
Json file_entry(const manifest::FileEntry& entry) {
  Json object = Json::object();
  json_put_str(object, "name", entry.name);
  json_put_str(object, "url", entry.url);
  json_put_u64(object, "size", entry.size);
  json_put_str(object, "sha256", entry.sha256);
  return object;
}

}  // namespace

void json_put_value(Json& object, std::string_view key, Json value) { put(object, key, std::move(value)); }

void json_put_str(Json& object, std::string_view key, std::string_view value) { put(object, key, text(value)); }

void json_put_opt_str(Json& object, std::string_view key, const std::optional<std::string>& value) {
  put(object, key, opt_text(value));
}

void json_put_str_list(Json& object, std::string_view key, std::span<const std::string> values) {
  put(object, key, text_list(values));
}

void json_put_bool(Json& object, std::string_view key, bool value) { put(object, key, Json(value)); }

void json_put_u64(Json& object, std::string_view key, std::uint64_t value) { put(object, key, Json(value)); }

void json_put_u32(Json& object, std::string_view key, std::uint32_t value) {
  // Widened to 64 bits, so both unsigned setters build the same kind of Json number.
  put(object, key, Json(static_cast<std::uint64_t>(value)));
}

void json_put_interface(Json& object, std::optional<std::uint32_t> interface_version) {
  // Stored under the fixed key interface; null when the version is absent.
  put(object, "interface", interface_version ? Json(static_cast<std::uint64_t>(*interface_version)) : Json(nullptr));
}

void json_put_file_entry(Json& object, const manifest::FileEntry& entry) { put(object, "file", file_entry(entry)); }

void json_put_packs(Json& object, std::span<const manifest::PackEntry> packs) {
  Json list = Json::array();
  // Each pack is its own object, and the list keeps the span's order; managerMin is null when the
  // pack gives none.
  for (const auto& pack : packs) {
    Json item = Json::object();
    json_put_str(item, "id", pack.id);
    json_put_str(item, "name", pack.name);
    json_put_str(item, "version", pack.version);
    json_put_str(item, "notes", pack.notes);
    json_put_str(item, "folder", pack.folder);
    json_put_file_entry(item, pack.file);
    json_put_opt_str(item, "managerMin", pack.manager_min);
    list.push_back(std::move(item));
  }
  put(object, "packs", std::move(list));
}

void json_put_state(Json& object, std::string_view state_name) { json_put_str(object, "state", state_name); }

void json_put_tree(Json& object, std::string_view key, const std::map<std::string, std::string>& tree) {
  Json members = Json::object();
  // Names and values are both repaired; two names that become equal after repair keep the value of
  // the later map entry.
  for (const auto& [name, value] : tree) json_put_str(members, name, value);
  put(object, key, std::move(members));
}

void json_put_world(Json& object, const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>& world) {
  Json members = Json::object();
  // Each name holds a two-element array [first, second]; only the name is repaired, since the
  // values are numbers.
  for (const auto& [name, counts] : world) put(members, name, Json::array({counts.first, counts.second}));
  put(object, "world", std::move(members));
}

void json_put_list(Json& object, std::string_view key, std::span<const std::pair<std::string, std::string>> items) {
  Json list = Json::array();
  // Pairs become two-element arrays rather than members, so the list keeps the span's order
  // instead of key order.
  for (const auto& [item_key, title] : items) list.push_back(Json::array({text(item_key), text(title)}));
  put(object, key, std::move(list));
}

void json_put_value_list(Json& object, std::string_view key, std::span<const Json> values) {
  Json list = Json::array();
  // Values are copied in as they are, with no text repair.
  for (const auto& value : values) list.push_back(value);
  put(object, key, std::move(list));
}

void json_put_baseline_count(Json& object, std::optional<std::int64_t> count) {
  // Signed, unlike the other counts; null when absent.
  put(object, "baseline_count", count ? Json(*count) : Json(nullptr));
}

}  // namespace commands
