// The envelope the release website serves and the strict Base64 of its payload and signature:
// any bytes must give an envelope or the reader's error, and a Base64 text that decodes must be
// the one canonical encoding of its bytes.

#include <cstdint>
#include <string>

#include <sodium.h>

#include "fuzz_support.h"
#include "manifest/manifest.h"
#include "net/base64.h"
#include "util/utf8.h"

namespace {

void check_base64(const std::string& text) {
  auto bytes = net::decode_base64(text);
  if (!bytes) return;
  std::string again(sodium_base64_encoded_len(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(again.data(), again.size(), reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                    sodium_base64_VARIANT_ORIGINAL);
  again.resize(again.size() - 1);  // the closing NUL
  fuzz::require(again == text, "strict Base64 accepts only the canonical encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  auto e = manifest::read_envelope(text);
  if (!e) {
    fuzz::require(utf8::is_valid(e.error().text), "envelope errors are UTF-8");
    // The decoder sees raw bytes too: a payload field is any JSON string.
    check_base64(std::string(text));
    return 0;
  }
  check_base64(e->payload);
  check_base64(e->signature);
  return 0;
}
