/*
 * Stores and loads the installed-pack receipt as compact JSON under packs/<id>.json. write_receipt
 * walks the tree map, so entries come out in path byte order. parse_receipt reads the seven
 * top-level fields strictly, while the tree object goes through its own reader, which lets a
 * repeated path overwrite the earlier one. read_receipt caps the file size and turns any read or
 * parse failure into nothing, so callers see only a valid record or none.
 */
#include "pack/pack.h"

#include <array>

#include "fsx/fsx.h"
#include "util/json_reader.h"

namespace pack {
namespace {

// A receipt lists at most a few thousand files; anything far larger is not ours.
constexpr std::uint64_t receipt_cap = 64ull << 20;

// Each tree value needs both size and sha256, each once; any failure here fails the whole receipt.
std::expected<TreeEntry, Error> read_entry(const json::Value& v) {
  TreeEntry entry;
  const std::array<json::Field, 2> fields = {{
      {"size", json::Presence::required, json::into(entry.size)},
      {"sha256", json::Presence::required, json::into(entry.sha256)},
  }};
  if (auto r = json::read_record(v, fields, json::Duplicates::refuse, "struct TreeEntry"); !r) {
    return std::unexpected(r.error());
  }
  return entry;
}

// An object from path to entry; a path given twice keeps its last entry.
json::FieldReader tree_into(std::map<std::string, TreeEntry>& slot) {
  return [&slot](const json::Value& v) -> std::expected<void, Error> {
    if (v.kind != json::Kind::object) return std::unexpected(json::type_error(v, "a map"));
    // Built locally and moved into the slot only on success, so a failed read leaves the receipt's
    // tree untouched.
    std::map<std::string, TreeEntry> tree;
    for (const auto& member : v.members) {
      auto entry = read_entry(member.value);
      if (!entry) return std::unexpected(entry.error());
      tree.insert_or_assign(member.key, std::move(*entry));
    }
    slot = std::move(tree);
    return {};
  };
}

}  // namespace

fs::path receipt_path(const fs::path& data_dir, std::string_view id) {
  return data_dir / "packs" / (std::string(id) + ".json");
}

std::optional<Receipt> parse_receipt(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  Receipt r;
  const std::array<json::Field, 7> fields = {{
      {"id", json::Presence::required, json::into(r.id)},
      {"version", json::Presence::required, json::into(r.version)},
      {"zip_sha256", json::Presence::required, json::into(r.zip_sha256)},
      {"installed", json::Presence::required, json::into(r.installed)},
      {"files", json::Presence::required, json::into(r.files)},
      {"bytes", json::Presence::required, json::into(r.bytes)},
      {"tree", json::Presence::required, tree_into(r.tree)},
  }};
  // files and bytes are taken as written; nothing here checks them against the tree.
  if (!json::read_record(*parsed, fields, json::Duplicates::refuse, "struct Receipt")) return std::nullopt;
  return r;
}

std::optional<Receipt> read_receipt(const fs::path& data_dir, std::string_view id) {
  auto text = fsx::read_file(receipt_path(data_dir, id), receipt_cap);
  if (!text) return std::nullopt;
  return parse_receipt(*text);
}

std::string write_receipt(const Receipt& receipt) {
  OrderedJson out;
  out["id"] = receipt.id;
  out["version"] = receipt.version;
  out["zip_sha256"] = receipt.zip_sha256;
  out["installed"] = receipt.installed;
  out["files"] = receipt.files;
  out["bytes"] = receipt.bytes;
  // Started as an empty object, so a receipt with no files still writes "tree": {} rather than
  // null.
  OrderedJson tree = OrderedJson::object();
  for (const auto& [path, entry] : receipt.tree) {
    OrderedJson e;
    e["size"] = entry.size;
    e["sha256"] = entry.sha256;
    tree[path] = std::move(e);
  }
  out["tree"] = std::move(tree);
  return jsonw::compact(out);
}

}  // namespace pack
