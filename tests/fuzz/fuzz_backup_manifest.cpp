// The settings backup manifest reader: any bytes give a manifest or the reader's error, and a
// manifest that reads writes back to a text that reads as the same records.

#include <cstdint>

#include "fuzz_support.h"
#include "settings_backup/document.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto m = settings_backup::parse_backup_manifest(text);
  // With room for one file record only, the answer is the same, or the refusal of a longer list.
  auto one = settings_backup::parse_backup_manifest(text, 1);
  if (!m) {
    fuzz::require(utf8::is_valid(m.error().text), "manifest errors are UTF-8");
    fuzz::require(!one && one.error().text == m.error().text, "a limit changes no other refusal");
    return 0;
  }
  if (m->files.size() <= 1) {
    fuzz::require(one && *one == *m, "a manifest within the limit reads the same");
  } else {
    fuzz::require(!one && one.error().text.starts_with("invalid length"), "more files than the limit are refused");
  }
  auto again = settings_backup::parse_backup_manifest(settings_backup::serialize_backup_manifest(*m));
  fuzz::require(again.has_value(), "a written manifest reads");
  fuzz::require(*again == *m, "a written manifest reads as the same records");
  return 0;
}
