/*
 * Turns JSON text into the signed envelope, the manifest inside it and its file and pack entries.
 * Each record is read by json::read_record against a local table of Field entries, each pairing a
 * key with whether it must appear and a reader that stores into the object being filled. Records
 * are read with Duplicates::refuse. The pack list is the exception: a pack element that fails is
 * dropped instead of failing the manifest.
 */
#include "manifest/manifest.h"

#include <array>

#include "util/json_reader.h"

namespace manifest {
namespace {

using json::Duplicates;
using json::Field;
using json::into;
using json::Presence;
using json::Value;

std::expected<void, Error> read_file_entry(const Value& v, FileEntry& out) {
  const std::array fields{
      Field{"name", Presence::required, into(out.name, json::read_string)},
      Field{"url", Presence::required, into(out.url, json::read_string)},
      Field{"size", Presence::required, into(out.size, json::read_u64)},
      Field{"sha256", Presence::required, into(out.sha256, json::read_string)},
  };
  return json::read_record(v, fields, Duplicates::refuse, "struct FileEntry");
}

// The lambda holds a reference, so target must outlive the field table it is placed in, here the
// PackEntry or Manifest being filled.
auto file_entry_into(FileEntry& target) {
  return [&target](const Value& v) { return read_file_entry(v, target); };
}

// The pack list is read the way a general-purpose JSON value would hold it: a key given twice
// keeps its last value, at every depth, so an earlier bad value does not spoil the element.
Value last_value_wins(const Value& v) {
  Value out = v;
  if (v.kind == json::Kind::array) {
    for (auto& item : out.items) item = last_value_wins(item);
  } else if (v.kind == json::Kind::object) {
    // Members are rebuilt from empty so each key is kept once, in the place it first appeared but
    // with its last value; {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    out.members.clear();
    for (const auto& m : v.members) {
      bool replaced = false;
      for (auto& kept : out.members) {
        if (kept.key == m.key) {
          kept.value = last_value_wins(m.value);
          replaced = true;
          break;
        }
      }
      // Nested values are collapsed as well, so duplicates at any depth are resolved.
      if (!replaced) out.members.push_back(json::Member{m.key, m.at, last_value_wins(m.value)});
    }
  }
  return out;
}

std::optional<PackEntry> read_pack(const Value& element) {
  PackEntry p;
  const std::array fields{
      Field{"id", Presence::required, into(p.id, json::read_string)},
      Field{"name", Presence::required, into(p.name, json::read_string)},
      Field{"version", Presence::required, into(p.version, json::read_string)},
      Field{"notes", Presence::optional, into(p.notes, json::read_string)},
      Field{"folder", Presence::required, into(p.folder, json::read_string)},
      Field{"file", Presence::required, file_entry_into(p.file)},
      Field{"managerMin", Presence::optional, into(p.manager_min, json::read_opt_string)},
  };
  // Duplicates were already collapsed, so refusing them cannot trip here; any other failure drops
  // only this element.
  if (!json::read_record(last_value_wins(element), fields, Duplicates::refuse, "struct PackEntry")) return std::nullopt;
  return p;
}

// Lenient on purpose: a website may list packs this program does not understand, and those
// must not stop the guide's own update.
std::vector<PackEntry> read_pack_list(const Value& v) {
  std::vector<PackEntry> out;
  // A "packs" value that is not an array yields an empty list, not an error.
  if (v.kind != json::Kind::array) return out;
  for (const auto& element : v.items) {
    // A failed element is skipped, so the list can be shorter than the array.
    if (auto p = read_pack(element)) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

std::expected<Manifest, Error> read_manifest(std::string_view payload) {
  auto doc = json::parse(payload);
  // A parse failure passes the json error through unchanged.
  if (!doc) return std::unexpected(doc.error());
  Manifest m;
  const std::array fields{
      Field{"schema", Presence::required, into(m.schema, json::read_u32)},
      Field{"channel", Presence::required, into(m.channel, json::read_string)},
      Field{"version", Presence::required, into(m.version, json::read_string)},
      Field{"date", Presence::required, into(m.date, json::read_string)},
      Field{"notes", Presence::optional, into(m.notes, json::read_string)},
      Field{"file", Presence::required, file_entry_into(m.file)},
      Field{"folders", Presence::optional, into(m.folders, json::read_string_list)},
      Field{"interface", Presence::optional, into(m.interface_version, json::read_opt_u32)},
      Field{"managerMin", Presence::optional, into(m.manager_min, json::read_opt_string)},
      Field{"packs", Presence::optional,
            [&m](const Value& v) -> std::expected<void, Error> {
              // This reader always succeeds, so nothing in "packs" can fail the manifest.
              m.packs = read_pack_list(v);
              return {};
            }},
  };
  auto r = json::read_record(*doc, fields, Duplicates::refuse, "struct Manifest");
  if (!r) return std::unexpected(r.error());
  return m;
}

// Payload and signature are kept as the Base64 text sent; open_envelope decodes them.
std::expected<Envelope, Error> read_envelope(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error());
  Envelope e;
  const std::array fields{
      Field{"keyId", Presence::required, into(e.key_id, json::read_string)},
      Field{"payload", Presence::required, into(e.payload, json::read_string)},
      Field{"signature", Presence::required, into(e.signature, json::read_string)},
  };
  auto r = json::read_record(*doc, fields, Duplicates::refuse, "struct Envelope");
  if (!r) return std::unexpected(r.error());
  return e;
}

}  // namespace manifest
