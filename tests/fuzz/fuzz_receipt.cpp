// The installed-pack record, which another program or a damaged disk may change: any bytes give a
// record or nothing, and a record that reads is written back to bytes that read the same.

#include <cstdint>

#include "fuzz_support.h"
#include "pack/pack.h"

namespace {

bool same(const pack::Receipt& a, const pack::Receipt& b) {
  return a.id == b.id && a.version == b.version && a.zip_sha256 == b.zip_sha256 && a.installed == b.installed &&
         a.files == b.files && a.bytes == b.bytes && a.tree == b.tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto receipt = pack::parse_receipt(fuzz::as_text(data, size));
  if (!receipt) return 0;
  const auto again = pack::parse_receipt(pack::write_receipt(*receipt));
  fuzz::require(again.has_value(), "a record written back reads");
  fuzz::require(same(*receipt, *again), "a record written back reads the same");
  return 0;
}
