// The release manifest's payload and the rules run on it before anything is downloaded: any bytes
// must give a manifest or the reader's error, and the checks and version ordering must stay sound
// on whatever a manifest that reads can hold.

#include <algorithm>
#include <compare>
#include <cstdint>

#include "fuzz_support.h"
#include "manifest/manifest.h"
#include "util/utf8.h"

namespace {

std::strong_ordering reversed(std::strong_ordering o) { return 0 <=> o; }

void check_versions(std::string_view a, std::string_view b) {
  (void)manifest::parse_version(a);
  fuzz::require(manifest::compare_versions(a, a) == std::strong_ordering::equal, "a version equals itself");
  fuzz::require(manifest::compare_versions(b, a) == reversed(manifest::compare_versions(a, b)),
                "version order is antisymmetric");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = manifest::read_manifest(fuzz::as_text(data, size));
  if (!m) {
    fuzz::require(utf8::is_valid(m.error().text), "manifest errors are UTF-8");
    return 0;
  }
  if (auto checked = manifest::check_manifest(*m); !checked) {
    (void)manifest::manifest_error_text(checked.error());
  }
  const auto usable = manifest::usable_packs(m->packs);
  for (const auto& pack : m->packs) {
    (void)manifest::check_pack(pack);
    auto found = manifest::find_pack(m->packs, pack.id);
    if (manifest::pack_is_usable(pack)) fuzz::require(found.has_value(), "a usable pack is found by its id");
    if (pack.manager_min) check_versions(*pack.manager_min, m->version);
    check_versions(pack.version, m->version);
  }
  fuzz::require(usable.size() == static_cast<std::size_t>(std::count_if(m->packs.begin(), m->packs.end(),
                                                                         manifest::pack_is_usable)),
                "the usable packs are those that pass the pack rules");
  check_versions(m->version, "1.1.0");
  if (m->manager_min) check_versions(*m->manager_min, m->version);
  return 0;
}
