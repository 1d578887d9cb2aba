/*
 * Checks a release manifest and its packs before any download. Each rule runs in order, and the
 * first failure gives the refusal with that rule's message. Versions may only hold characters fit
 * for a download path, and file URLs must be the exact path built from the version. Digests must
 * be 64 lowercase hex digits, and sizes must lie between 1 byte and 512 MiB. A pack that fails is
 * skipped by usable_packs and find_pack; it does not refuse the manifest.
 */
#include "manifest/manifest.h"

#include <fmt/format.h>

#include "manifest/messages.h"
#include "util/version.h"

namespace manifest {
namespace {

// The largest archive a release may name: 512 MiB.
constexpr std::uint64_t max_file_size = 536'870'912;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

enum class First { digit, letter_or_digit };

// A version that can be put into a download path: ASCII letters, digits, "." and "-" only,
// no "..", and a first character that cannot start a relative path.
bool version_is_safe(std::string_view v, First first, std::size_t max_length) {
  // E.g. "1.2.0-beta" passes, "1..2" fails on "..", and ".5" or "-x" fails on its first character.
  if (v.empty() || v.size() > max_length) return false;
  if (!(first == First::digit ? is_digit(v.front()) : is_alnum(v.front()))) return false;
  for (const char c : v.substr(1)) {
    if (!is_alnum(c) && c != '.' && c != '-') return false;
  }
  return v.find("..") == std::string_view::npos;
}

bool is_lower_hex_digest(std::string_view s) {
  // Uppercase hex is refused, not lowered.
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool size_in_range(std::uint64_t size) { return size >= 1 && size <= max_file_size; }

bool needs_newer_program(const std::optional<std::string>& manager_min) {
  // With no manager_min nothing is demanded; an equal version passes, and only a lower program
  // version fails.
  return manager_min && compare_versions(program_version, *manager_min) == std::strong_ordering::less;
}

std::unexpected<ManifestError> not_valid(std::string text) { return std::unexpected(ManifestError(NotValid{std::move(text)})); }
std::unexpected<Error> pack_failure(std::string text) { return std::unexpected(Error{std::move(text)}); }

}  // namespace

std::expected<void, ManifestError> check_manifest(const Manifest& m) {
  if (m.schema != 1) return not_valid(msg::unknown_schema);
  if (!version_is_safe(m.version, First::digit, 32)) return not_valid(msg::bad_version);
  // E.g. version 1.4.2 must name exactly "/manager/files/1.4.2.zip".
  if (m.file.url != fmt::format("/manager/files/{}.zip", m.version)) return not_valid(msg::bad_file_url);
  if (!is_lower_hex_digest(m.file.sha256)) return not_valid(msg::bad_sha256);
  if (!size_in_range(m.file.size)) return not_valid(msg::bad_size);
  if (needs_newer_program(m.manager_min)) return not_valid(fmt::format(msg::needs_manager, *m.manager_min));
  return {};
}

std::expected<void, Error> check_pack(const PackEntry& p) {
  if (p.id != "maps") return pack_failure(fmt::format(msg::unknown_pack, p.id));
  if (p.folder != "VivivadEzudu_Vodi") return pack_failure(msg::bad_pack_folder);
  if (!version_is_safe(p.version, First::letter_or_digit, 16)) return pack_failure(msg::bad_pack_version);
  if (p.file.url != fmt::format("/manager/files/0-{}-{}.zip", p.id, p.version)) return pack_failure(msg::bad_pack_url);
  if (!is_lower_hex_digest(p.file.sha256)) return pack_failure(msg::bad_pack_sha256);
  if (!size_in_range(p.file.size)) return pack_failure(msg::bad_pack_size);
  if (needs_newer_program(p.manager_min)) return pack_failure(fmt::format(msg::pack_needs_manager, *p.manager_min));
  return {};
}

bool pack_is_usable(const PackEntry& pack) { return check_pack(pack).has_value(); }

std::vector<std::reference_wrapper<const PackEntry>> usable_packs(const std::vector<PackEntry>& packs) {
  std::vector<std::reference_wrapper<const PackEntry>> out;
  for (const auto& p : packs) {
    // The references point into packs, so the result must not outlive that vector or any change to
    // it.
    if (pack_is_usable(p)) out.emplace_back(p);
  }
  return out;
}

std::expected<PackEntry, Error> find_pack(const std::vector<PackEntry>& packs, std::string_view id) {
  for (const PackEntry& p : usable_packs(packs)) {
    // Returns a copy, so the result stays valid after packs is gone; a pack with this id that
    // fails check_pack is passed over.
    if (p.id == id) return p;
  }
  return std::unexpected(Error{fmt::format(msg::no_usable_pack, id)});
}

}  // namespace manifest
