// settings.json as another program or a damaged disk may leave it: loading never fails, the
// record it gives keeps its limits, and saving that record and loading it again gives it back.

#include <cstdint>

#include "fuzz_support.h"
#include "settings/settings.h"
#include "util/json_write.h"

namespace {

bool same(const settings::Settings& a, const settings::Settings& b) {
  return a.addons_path == b.addons_path && a.learn_share == b.learn_share && a.install_id == b.install_id &&
         a.auto_update == b.auto_update && a.keep_backups == b.keep_backups &&
         a.consent_text_version == b.consent_text_version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = fuzz::scratch_dir();
  const auto file = dir / "settings.json";
  fuzz::put_file(file, fuzz::as_text(data, size));
  const settings::Settings s = settings::load_settings(dir);
  fuzz::require(s.keep_backups >= 1 && s.keep_backups <= 20, "keepBackups is held to 1..20");
  fuzz::require(s.install_id.size() == 32, "the install id is 32 hex digits");
  fuzz::put_file(file, jsonw::pretty(settings::serialize_settings(s)));
  fuzz::require(same(settings::load_settings(dir), s), "a loaded record saved and loaded again is the same");
  return 0;
}
