#pragma once

// The map-art pack's installed-pack record (the receipt), the per-file hash tree it carries, and
// the quick test of whether the installed pack is current.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "manifest/manifest.h"
#include "paths/paths.h"
#include "util/error.h"

namespace pack {

namespace fs = std::filesystem;

// The one pack the program accepts and the AddOns folder it owns.
inline constexpr char maps_id[] = "maps";
inline constexpr char maps_folder[] = "VivivadEzudu_Vodi";

struct TreeEntry {
  std::uint64_t size = 0;
  std::string sha256;
  bool operator==(const TreeEntry&) const = default;
};

// Every file below a folder, keyed by its relative path with "/" between parts, in byte order.
struct FileTree {
  std::map<std::string, TreeEntry> entries;
  std::uint64_t total = 0;  // the sum of all sizes
};

// The installed-pack record, kept as packs/<id>.json in the data folder.
struct Receipt {
  std::string id;
  std::string version;
  std::string zip_sha256;
  std::string installed;  // RFC 3339, local offset
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::map<std::string, TreeEntry> tree;
};

struct NotInstalled {
  bool operator==(const NotInstalled&) const = default;
};
struct Current {
  bool operator==(const Current&) const = default;
};
struct Outdated {
  std::string installed;
  bool operator==(const Outdated&) const = default;
};
struct Damaged {
  std::string reason;
  bool operator==(const Damaged&) const = default;
};
using PackState = std::variant<NotInstalled, Current, Outdated, Damaged>;

// Lists and hashes every file below the folder (links skipped). Fails with "file error: …", never with a partial tree.
std::expected<FileTree, Error> tree_of(const fs::path& folder);

// Same number of files and, path by path, the same size and digest.
bool same_tree(const std::map<std::string, TreeEntry>& a, const std::map<std::string, TreeEntry>& b);

// <data folder>/packs/<id>.json
fs::path receipt_path(const fs::path& data_dir, std::string_view id);

// The record, or nothing when the file cannot be read or is not a valid record. Never changes it.
std::optional<Receipt> read_receipt(const fs::path& data_dir, std::string_view id);

// Reads a record's text strictly; nothing when it is not a valid record.
std::optional<Receipt> parse_receipt(std::string_view text);

// The record's bytes: compact, keys in field order, the tree in path order.
std::string write_receipt(const Receipt& receipt);

// The pack's state from the folder's .toc, the record and a listing (no hashing). Never fails.
PackState pack_state(const paths::InstallContext& ctx, const manifest::PackEntry& pack);

// "NotInstalled", "Current", "Outdated" or "Damaged".
std::string_view pack_state_name(const PackState& state);

}  // namespace pack
