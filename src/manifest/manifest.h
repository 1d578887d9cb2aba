#pragma once

// The signed release manifest: its records, how the payload is read, and the rules a manifest
// and a pack must pass before anything is downloaded. Pure functions; nothing here touches a file.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/error.h"

namespace manifest {

struct FileEntry {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};

struct PackEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string notes;
  std::string folder;
  FileEntry file;
  std::optional<std::string> manager_min;
};

struct Manifest {
  std::uint32_t schema = 0;
  std::string channel;
  std::string version;
  std::string date;
  std::string notes;
  FileEntry file;
  std::vector<std::string> folders;
  std::optional<std::uint32_t> interface_version;  // JSON key "interface"
  std::optional<std::string> manager_min;
  std::vector<PackEntry> packs;
};

// The document the website serves: the payload's bytes and their signature, both in Base64.
struct Envelope {
  std::string key_id;  // JSON key "keyId"
  std::string payload;
  std::string signature;
};

// Why a manifest is refused.
struct NotReadable {
  std::string text;
};
struct UnknownKey {
  std::string key_id;
};
struct BadSignature {};
struct NotValid {
  std::string text;
};
using ManifestError = std::variant<NotReadable, UnknownKey, BadSignature, NotValid>;

// The sentence for a refusal, e.g. "the manifest is not valid: size".
std::string manifest_error_text(const ManifestError& error);

// Reads the decoded payload strictly: exact keys, unknown keys skipped, a repeated key refused,
// null only for `interface` and `managerMin`, whole non-negative numbers within the field's
// width, the positional-array form accepted, nothing but white space after the value. The pack
// list alone is lenient: a `packs` that is not a list gives none and an element that does not
// read is dropped. Fails with the JSON reader's description of the first problem.
std::expected<Manifest, Error> read_manifest(std::string_view payload);

// Reads the envelope by the same strict rules; its three fields are required texts.
std::expected<Envelope, Error> read_envelope(std::string_view body);

// The rules a manifest must pass, in order; the first failure is a NotValid with its rule's text.
std::expected<void, ManifestError> check_manifest(const Manifest& manifest);

// The rules a pack must pass, in order; the first failure is its rule's text.
std::expected<void, Error> check_pack(const PackEntry& pack);
bool pack_is_usable(const PackEntry& pack);

// The packs that pass check_pack, in manifest order.
std::vector<std::reference_wrapper<const PackEntry>> usable_packs(const std::vector<PackEntry>& packs);

// A copy of the first usable pack with exactly this id, or the text saying there is none.
std::expected<PackEntry, Error> find_pack(const std::vector<PackEntry>& packs, std::string_view id);

// A version text split for ordering: the dot-separated numbers of the part before the first "-"
// (a piece that is not a plain number counts as 0) and what follows that "-", if there is one.
struct ParsedVersion {
  std::vector<std::uint64_t> numbers;
  std::optional<std::string> suffix;
};
ParsedVersion parse_version(std::string_view text);

// Orders a against b: numbers first (missing ones count as 0), then a version without a suffix
// above one with a suffix, then suffixes byte by byte.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

}  // namespace manifest
