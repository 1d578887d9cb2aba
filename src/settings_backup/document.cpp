/*
 * Writes and reads manifest.json. Writing turns each record into an ordered JSON object, field by
 * field, with absent optional values as null. Reading walks the document with a cursor: field
 * tables bind each key to a reader that fills a local record, and duplicate keys are refused.
 * Every list goes through into_list, which counts its items and charges one Budget per manifest. A
 * budget breach is returned only after the whole record has been read without another fault.
 */
#include "settings_backup/document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "settings_backup/messages.h"

namespace settings_backup {
namespace {

// The order must match enum Scope: scope_text indexes by the enum's value and parse_scope casts
// the index back.
constexpr std::array<std::string_view, 3> scope_texts{"account", "character", "config"};

// An absent value is written as null, so its key is always present in the object.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// What the lists of one manifest may still take, and the first list refused for it. A refused
// list is still read item by item, kept nowhere, so that a document with another fault reports
// that fault exactly as when nothing was refused.
struct Budget {
  // Charged count × sizeof(T) for each kept list; the element's own strings are not counted.
  std::uint64_t bytes_left;
  // Only the first refused list is recorded; later ones are also not kept but add no message.
  std::optional<Error> breach;
};

// Reads a JSON list item by item with `read_one` into `slot`; null and other kinds are refused.
// The items are counted first, and a list longer than `max_items`, or whose items would take more
// than the budget has left, is not kept.
template <class T, class ReadOne>
json::ItemWalk into_list(std::vector<T>& slot, ReadOne read_one, Budget& budget, std::uint64_t max_items,
                         std::string_view noun) {
  // Captures slot and budget by reference, so both must outlive the returned walk; they do in
  // parse_backup_manifest, which holds them until read_record returns.
  return [&slot, read_one, &budget, max_items, noun](json::Cursor& c) -> std::expected<void, Error> {
    // Anything but an array, null included, gives a type error naming what was found.
    if (json::peek(c) != json::Kind::array) {
      auto v = json::shallow(c);
      if (!v) return std::unexpected(v.error());
      return std::unexpected(json::type_error(*v, "a sequence"));
    }
    // The position is taken before counting, so the message points at the start of the list.
    const json::Position at = json::here(c);
    auto n = json::count_items(c);
    if (!n) return std::unexpected(n.error());
    // With 1,000 bytes left and a 40-byte T, allowed is 25 items, or fewer if max_items is
    // smaller.
    const std::uint64_t allowed = std::min<std::uint64_t>(max_items, budget.bytes_left / sizeof(T));
    const bool keep = !budget.breach && *n <= allowed;
    if (!keep && !budget.breach) {
      budget.breach = Error{fmt::format(msg::list_too_long, *n, allowed, noun, json::where(at))};
    }
    std::vector<T> out;
    if (keep) {
      out.reserve(*n);
      // This cannot go below zero, because the count is at most bytes_left / sizeof(T).
      budget.bytes_left -= *n * sizeof(T);
    }
    auto r = json::each_item(c, [&](json::Cursor& item) -> std::expected<void, Error> {
      auto one = read_one(item);
      if (!one) return std::unexpected(one.error());
      // Items of a refused list are still read and checked, so their faults are reported as usual.
      if (keep) out.push_back(std::move(*one));
      return {};
    });
    if (!r) return r;
    // A refused list leaves the slot as an empty vector.
    slot = std::move(out);
    return {};
  };
}

std::expected<std::string, Error> read_string_item(json::Cursor& c) {
  std::string text;
  auto r = json::into_text(text)(c);
  if (!r) return std::unexpected(r.error());
  return text;
}

// A scope is a string, or an object whose one member is the scope's text with the value null.
std::expected<Scope, Error> read_scope(json::Cursor& c) {
  // The object form records the first member's key and whether its value is null, and skips every
  // value. {"account": null} reads as account; {"account": 1} or two members are a type error at
  // the object.
  if (json::peek(c) == json::Kind::object) {
    json::Value object;
    object.kind = json::Kind::object;
    object.at = json::here(c);
    std::size_t count = 0;
    bool null_value = false;
    std::string key;
    json::Position key_at;
    auto walked = json::each_member(c, [&](json::Cursor& value, std::string_view k, json::Position at) {
      if (count++ == 0) {
        key = k;
        key_at = at;
        null_value = json::peek(value) == json::Kind::null;
      }
      return json::skip(value);
    });
    if (!walked) return std::unexpected(walked.error());
    if (count != 1 || !null_value) return std::unexpected(json::type_error(object, "enum Scope"));
    auto scope = parse_scope(key);
    // The key's position is appended, so the error points at the key rather than the object.
    if (!scope) return std::unexpected(Error{scope.error().text + json::where(key_at)});
    return scope;
  }
  auto v = json::shallow(c);
  if (!v) return std::unexpected(v.error());
  if (v->kind != json::Kind::string) return std::unexpected(json::type_error(*v, "enum Scope"));
  auto scope = parse_scope(v->text);
  if (!scope) return std::unexpected(Error{scope.error().text + json::where(v->at)});
  return scope;
}

// The optional fields stay unset when their key is absent; size is read as an unsigned 64-bit
// scalar.
std::expected<Entry, Error> read_entry(json::Cursor& c) {
  Entry e;
  const json::CursorField fields[] = {
      {"path", json::Presence::required, json::into_text(e.path)},
      {"scope", json::Presence::required,
       [&e](json::Cursor& v) -> std::expected<void, Error> {
         auto scope = read_scope(v);
         if (!scope) return std::unexpected(scope.error());
         e.scope = *scope;
         return {};
       }},
      {"account", json::Presence::optional, json::into_text(e.account)},
      {"realm", json::Presence::optional, json::into_text(e.realm)},
      {"character", json::Presence::optional, json::into_text(e.character)},
      {"rel", json::Presence::required, json::into_text(e.rel)},
      {"kind", json::Presence::required, json::into_text(e.kind)},
      {"size", json::Presence::required, json::scalar(json::into(e.size))},
      {"sha256", json::Presence::required, json::into_text(e.sha256)},
  };
  auto r = json::read_record(c, fields, json::Duplicates::refuse, "struct Entry");
  if (!r) return std::unexpected(r.error());
  return e;
}

std::expected<CharRef, Error> read_char_ref(json::Cursor& c) {
  CharRef ref;
  const json::CursorField fields[] = {
      {"account", json::Presence::required, json::into_text(ref.account)},
      {"realm", json::Presence::required, json::into_text(ref.realm)},
      {"character", json::Presence::required, json::into_text(ref.character)},
  };
  auto r = json::read_record(c, fields, json::Duplicates::refuse, "struct CharRef");
  if (!r) return std::unexpected(r.error());
  return ref;
}

}  // namespace

std::string_view scope_text(Scope scope) { return scope_texts[static_cast<std::size_t>(scope)]; }

// An exact byte comparison, so "Account" or " account" is refused.
std::expected<Scope, Error> parse_scope(std::string_view text) {
  for (std::size_t k = 0; k < scope_texts.size(); ++k) {
    if (text == scope_texts[k]) return static_cast<Scope>(k);
  }
  // The text is the manifest's, of any length: the message quotes only its start.
  return std::unexpected(
      Error{fmt::format(msg::unknown_variant, json::quoted_part(text), "one of `account`, `character`, `config`")});
}

// A std::set is already ascending and holds each value once, so the list is too.
std::vector<std::string> set_to_sorted_list(const std::set<std::string>& set) { return {set.begin(), set.end()}; }

void write_schema_field(OrderedJson& object, std::uint32_t schema) { object["schema"] = schema; }

OrderedJson entry_json(const Entry& entry) {
  OrderedJson out = OrderedJson::object();
  out["path"] = entry.path;
  out["scope"] = scope_text(entry.scope);
  out["account"] = optional_text(entry.account);
  out["realm"] = optional_text(entry.realm);
  out["character"] = optional_text(entry.character);
  out["rel"] = entry.rel;
  out["kind"] = entry.kind;
  out["size"] = entry.size;
  out["sha256"] = entry.sha256;
  return out;
}

OrderedJson char_ref_json(const CharRef& ref) {
  OrderedJson out = OrderedJson::object();
  out["account"] = ref.account;
  out["realm"] = ref.realm;
  out["character"] = ref.character;
  return out;
}

// The key order here is the document's key order, with schema written first.
OrderedJson manifest_json(const Manifest& m) {
  OrderedJson out = OrderedJson::object();
  write_schema_field(out, m.schema);
  out["kind"] = m.kind;
  out["created"] = m.created;
  out["addonVersion"] = optional_text(m.addon_version);
  out["managerVersion"] = m.manager_version;
  out["includeUiLayout"] = m.include_ui_layout;
  out["accounts"] = m.accounts;
  OrderedJson characters = OrderedJson::array();
  for (const auto& c : m.characters) characters.push_back(char_ref_json(c));
  out["characters"] = std::move(characters);
  OrderedJson files = OrderedJson::array();
  for (const auto& e : m.files) files.push_back(entry_json(e));
  out["files"] = std::move(files);
  out["excludedConfigKeys"] = m.excluded_config_keys;
  return out;
}

std::string serialize_backup_manifest(const Manifest& manifest) { return jsonw::pretty(manifest_json(manifest)); }

// One budget per call is shared by all four lists and charged in the order the lists appear; only
// the files list also has a count limit.
std::expected<Manifest, Error> parse_backup_manifest(std::string_view text, std::uint64_t max_files) {
  auto c = json::open_document(text);
  if (!c) return std::unexpected(c.error());
  Budget budget{max_manifest_list_bytes, std::nullopt};
  Manifest m;
  const json::CursorField fields[] = {
      {"schema", json::Presence::required, json::scalar(json::into(m.schema, json::read_u32))},
      {"kind", json::Presence::required, json::into_text(m.kind)},
      {"created", json::Presence::required, json::into_text(m.created)},
      {"addonVersion", json::Presence::optional, json::into_text(m.addon_version)},
      {"managerVersion", json::Presence::required, json::into_text(m.manager_version)},
      {"includeUiLayout", json::Presence::required, json::scalar(json::into(m.include_ui_layout))},
      {"accounts", json::Presence::required,
       into_list(m.accounts, read_string_item, budget, UINT64_MAX, "account names")},
      {"characters", json::Presence::required, into_list(m.characters, read_char_ref, budget, UINT64_MAX, "characters")},
      {"files", json::Presence::required, into_list(m.files, read_entry, budget, max_files, "files")},
      {"excludedConfigKeys", json::Presence::required,
       into_list(m.excluded_config_keys, read_string_item, budget, UINT64_MAX, "setting names")},
  };
  auto r = json::read_record(*c, fields, json::Duplicates::refuse, "struct Manifest");
  if (!r) return std::unexpected(r.error());
  // Reached only when every field read cleanly, so a document with another fault reports that
  // fault instead.
  if (budget.breach) return std::unexpected(std::move(*budget.breach));
  return m;
}

}  // namespace settings_backup
