/*
 * Reads the restore mapping from a parsed JSON value by giving json::read_record two required
 * fields. Each field's handler reads a text-to-text map and moves it into the mapping built here.
 * The handlers capture that mapping by reference, so it is returned only after read_record
 * succeeds. On any failure the partly filled mapping is dropped and the reader's error is passed
 * on.
 */
#include "settings_backup/mapping.h"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace settings_backup {

namespace {

// Members are read in their JSON order, and the first value that is not a text ends the read with
// the reader's own error, so no partial map is returned.
std::expected<std::map<std::string, std::string>, Error> read_text_map(const json::Value& v) {
  if (v.kind != json::Kind::object) return std::unexpected(json::type_error(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& m : v.members) {
    auto text = json::read_string(m.value);
    if (!text) return std::unexpected(text.error());
    // Two targets for one backup name cannot both be meant; refuse rather than guess.
    if (!out.emplace(m.key, std::move(*text)).second) {
      return std::unexpected(Error{fmt::format("duplicate key `{}`{}", m.key, json::where(m.at))});
    }
  }
  return out;
}

}  // namespace

std::expected<Mapping, Error> deserialize_mapping(const json::Value& value) {
  Mapping mapping;
  const std::array fields{
      json::Field{"accounts", json::Presence::required,
                  [&](const json::Value& v) -> std::expected<void, Error> {
                    auto m = read_text_map(v);
                    if (!m) return std::unexpected(m.error());
                    mapping.accounts = std::move(*m);
                    return {};
                  }},
      json::Field{"characters", json::Presence::required,
                  [&](const json::Value& v) -> std::expected<void, Error> {
                    auto m = read_text_map(v);
                    if (!m) return std::unexpected(m.error());
                    mapping.characters = std::move(*m);
                    return {};
                  }},
  };
  auto r = json::read_record(value, fields, json::Duplicates::refuse, "struct Mapping");
  if (!r) return std::unexpected(r.error());
  return mapping;
}

}  // namespace settings_backup
