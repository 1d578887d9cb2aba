// The restore mapping the page sends: any text must give a mapping or the reader's error.

#include <cstdint>

#include "settings_backup/mapping.h"
#include "fuzz_support.h"
#include "util/json_reader.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = json::parse(fuzz::as_text(data, size));
  if (!v) return 0;
  auto m = settings_backup::deserialize_mapping(*v);
  if (!m) {
    fuzz::require(utf8::is_valid(m.error().text), "mapping errors are UTF-8");
    return 0;
  }
  for (const auto& [from, to] : m->accounts) fuzz::require(utf8::is_valid(from) && utf8::is_valid(to), "UTF-8 names");
  for (const auto& [from, to] : m->characters) fuzz::require(utf8::is_valid(from) && utf8::is_valid(to), "UTF-8 keys");
  return 0;
}
