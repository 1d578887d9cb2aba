#include "settings_backup/document.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "settings_backup/json_list.h"
#include "settings_backup/messages.h"

namespace settings_backup {
namespace {

constexpr std::array<std::string_view, 3> scope_texts{"account", "character", "config"};

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// A scope is a string, or an object whose one member is the scope's text with the value null.
std::expected<Scope, Error> read_scope(const json::Value& v) {
  if (v.kind == json::Kind::string) {
    auto scope = parse_scope(v.text);
    if (!scope) return std::unexpected(Error{scope.error().text + json::where(v.at)});
    return scope;
  }
  if (v.kind == json::Kind::object && v.members.size() == 1 && v.members[0].value.kind == json::Kind::null) {
    auto scope = parse_scope(v.members[0].key);
    if (!scope) return std::unexpected(Error{scope.error().text + json::where(v.members[0].at)});
    return scope;
  }
  return std::unexpected(json::type_error(v, "enum Scope"));
}

std::expected<Entry, Error> read_entry(const json::Value& v) {
  Entry e;
  const json::Field fields[] = {
      {"path", json::Presence::required, json::into(e.path)},
      {"scope", json::Presence::required, json::into(e.scope, read_scope)},
      {"account", json::Presence::optional, json::into(e.account)},
      {"realm", json::Presence::optional, json::into(e.realm)},
      {"character", json::Presence::optional, json::into(e.character)},
      {"rel", json::Presence::required, json::into(e.rel)},
      {"kind", json::Presence::required, json::into(e.kind)},
      {"size", json::Presence::required, json::into(e.size)},
      {"sha256", json::Presence::required, json::into(e.sha256)},
  };
  auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct Entry");
  if (!r) return std::unexpected(r.error());
  return e;
}

std::expected<CharRef, Error> read_char_ref(const json::Value& v) {
  CharRef c;
  const json::Field fields[] = {
      {"account", json::Presence::required, json::into(c.account)},
      {"realm", json::Presence::required, json::into(c.realm)},
      {"character", json::Presence::required, json::into(c.character)},
  };
  auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct CharRef");
  if (!r) return std::unexpected(r.error());
  return c;
}

}  // namespace

std::string_view scope_text(Scope scope) { return scope_texts[static_cast<std::size_t>(scope)]; }

std::expected<Scope, Error> parse_scope(std::string_view text) {
  for (std::size_t k = 0; k < scope_texts.size(); ++k) {
    if (text == scope_texts[k]) return static_cast<Scope>(k);
  }
  return std::unexpected(Error{fmt::format(msg::unknown_variant, text, "one of `account`, `character`, `config`")});
}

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

std::expected<Manifest, Error> read_backup_manifest(const json::Value& v) {
  Manifest m;
  const json::Field fields[] = {
      {"schema", json::Presence::required, json::into(m.schema, json::read_u32)},
      {"kind", json::Presence::required, json::into(m.kind)},
      {"created", json::Presence::required, json::into(m.created)},
      {"addonVersion", json::Presence::optional, json::into(m.addon_version)},
      {"managerVersion", json::Presence::required, json::into(m.manager_version)},
      {"includeUiLayout", json::Presence::required, json::into(m.include_ui_layout)},
      {"accounts", json::Presence::required, json::into(m.accounts)},
      {"characters", json::Presence::required, into_list(m.characters, read_char_ref)},
      {"files", json::Presence::required, into_list(m.files, read_entry)},
      {"excludedConfigKeys", json::Presence::required, json::into(m.excluded_config_keys)},
  };
  auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct Manifest");
  if (!r) return std::unexpected(r.error());
  return m;
}

std::expected<Manifest, Error> parse_backup_manifest(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return read_backup_manifest(*value);
}

}  // namespace settings_backup
