// The envelope the release website serves, opened as a download is: any body gives a manifest or
// a refusal. Inputs that start with 'S' are taken as a payload and signed first, so the fuzzer
// also reaches the manifest reading behind the signature; such an envelope opens exactly when its
// payload reads and passes the manifest rules. Every Base64 text that decodes must be the one
// canonical encoding of its bytes.

#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <sodium.h>

#include "fuzz_support.h"
#include "manifest/manifest.h"
#include "net/base64.h"
#include "net/fetch_manifest.h"
#include "net/release_site.h"
#include "util/utf8.h"

namespace {

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the closing NUL
  return out;
}

void check_base64(const std::string& text) {
  auto bytes = net::decode_base64(text);
  if (bytes) fuzz::require(base64(*bytes) == text, "strict Base64 accepts only the canonical encoding");
}

struct Signer {
  net::ReleaseSite site;
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
};

const Signer& signer() {
  static const Signer s = [] {
    fuzz::require(sodium_init() >= 0, "libsodium starts");
    Signer made;
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_seed_keypair(public_key, made.secret, seed);
    made.site.base_url = "https://127.0.0.1:1";
    made.site.key_id = net::release_key_id;
    made.site.public_key = base64({reinterpret_cast<const char*>(public_key), sizeof public_key});
    return made;
  }();
  return s;
}

std::string signed_envelope(std::string_view payload) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                       signer().secret);
  return fmt::format(R"({{"keyId": "{}", "payload": "{}", "signature": "{}"}})", net::release_key_id, base64(payload),
                     base64({reinterpret_cast<const char*>(signature), sizeof signature}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  if (!text.empty() && text.front() == 'S') {
    const auto payload = text.substr(1);
    const auto opened = net::open_envelope(signed_envelope(payload), signer().site);
    auto read = manifest::read_manifest(payload);
    const bool passes = read && manifest::check_manifest(*read).has_value();
    fuzz::require(opened.has_value() == passes, "a signed envelope opens exactly when its payload passes");
    if (!opened) fuzz::require(utf8::is_valid(manifest::manifest_error_text(opened.error())), "refusals are UTF-8");
    return 0;
  }
  const auto opened = net::open_envelope(text, signer().site);
  fuzz::require(!opened.has_value(), "only a signed payload opens");
  fuzz::require(utf8::is_valid(manifest::manifest_error_text(opened.error())), "refusals are UTF-8");
  if (auto e = manifest::read_envelope(text)) {
    check_base64(e->payload);
    check_base64(e->signature);
  }
  return 0;
}
