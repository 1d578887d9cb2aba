// The undo record reader ("undo.json"): any bytes give a record or the reader's error.

#include <cstdint>

#include "fuzz_support.h"
#include "settings_backup/undo_record.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = settings_backup::parse_undo_manifest(fuzz::as_text(data, size));
  if (!m) {
    fuzz::require(utf8::is_valid(m.error().text), "record errors are UTF-8");
    return 0;
  }
  return 0;
}
