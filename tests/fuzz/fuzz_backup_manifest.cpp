// The settings backup manifest reader: any bytes give a manifest or the reader's error, and a
// manifest that reads writes back to a text that reads as the same records.

#include <cstdint>

#include "fuzz_support.h"
#include "settings_backup/document.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = settings_backup::parse_backup_manifest(fuzz::as_text(data, size));
  if (!m) {
    fuzz::require(utf8::is_valid(m.error().text), "manifest errors are UTF-8");
    return 0;
  }
  auto again = settings_backup::parse_backup_manifest(settings_backup::serialize_backup_manifest(*m));
  fuzz::require(again.has_value(), "a written manifest reads");
  fuzz::require(*again == *m, "a written manifest reads as the same records");
  return 0;
}
