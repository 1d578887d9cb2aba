/*
 * Downloads the signed release envelope, verifies its Ed25519 signature with the site's public
 * key, and only then reads and checks the manifest inside. open_envelope works on a body already
 * in memory and returns a typed ManifestError. fetch_manifest adds the HTTPS request, the size cap
 * and the status check, and turns each failure into one UTF-8 sentence through fail.
 */
#include "net/fetch_manifest.h"

#include <fmt/format.h>
#include <sodium.h>

#include "net/base64.h"
#include "net/http_client.h"
#include "net/messages.h"
#include "util/utf8.h"

namespace net {
namespace {

using manifest::BadSignature;
using manifest::ManifestError;
using manifest::NotReadable;
using manifest::UnknownKey;

std::unexpected<ManifestError> refuse(ManifestError e) { return std::unexpected(std::move(e)); }

// Texts end up in the page as JSON: keep them valid UTF-8 whatever the server sent.
std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{utf8::lossy(text)}); }

}  // namespace

std::expected<manifest::Manifest, ManifestError> open_envelope(std::string_view body, const ReleaseSite& site) {
  auto envelope = manifest::read_envelope(body);
  if (!envelope) return refuse(NotReadable{envelope.error().text});
  // The key id is compared as plain text before any Base64 is decoded; a mismatch reports the id
  // the envelope named.
  if (envelope->key_id != site.key_id) return refuse(UnknownKey{envelope->key_id});

  if (sodium_init() < 0) return refuse(NotReadable{msg::bad_public_key});
  const auto key = decode_base64(site.public_key);
  // The key must decode, be exactly crypto_sign_PUBLICKEYBYTES long and be a valid curve point
  // before it is used.
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES ||
      crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(key->data())) != 1) {
    return refuse(NotReadable{msg::bad_public_key});
  }
  const auto payload = decode_base64(envelope->payload);
  if (!payload) return refuse(NotReadable{msg::payload_not_base64});
  const auto signature = decode_base64(envelope->signature);
  if (!signature || signature->size() != crypto_sign_BYTES) return refuse(BadSignature{});
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                  reinterpret_cast<const unsigned char*>(payload->data()), payload->size(),
                                  reinterpret_cast<const unsigned char*>(key->data())) != 0) {
    return refuse(BadSignature{});
  }

  // The manifest is read from the decoded bytes that were verified, not from the Base64 text.
  auto m = manifest::read_manifest(*payload);
  if (!m) return refuse(NotReadable{m.error().text});
  auto checked = manifest::check_manifest(*m);
  if (!checked) return std::unexpected(checked.error());
  return std::move(*m);
}

std::expected<manifest::Manifest, Error> fetch_manifest(const ReleaseSite& site) {
  auto client = http_client(site);
  if (!client) return fail(client.error().text);

  // The cap stops the read one byte past the largest envelope, so an endless or huge answer
  // costs no more than that.
  auto response = get_whole(*client, site.base_url + manifest_path, max_envelope_size);
  if (!response) {
    const HttpFailure& f = response.error();
    // Only a failure before any response gets the "could not reach" prefix; a failure during the
    // body keeps its own text.
    if (f.stage == FailedAt::request) return fail(fmt::format(msg::could_not_reach, f.text));
    return fail(f.text);
  }
  if (!is_success(response->status)) return fail(fmt::format(msg::no_release, status_text(response->status)));
  // get_whole stops at cap + 1 bytes, so any body of 65,537 bytes or more ends here.
  if (response->body.size() > max_envelope_size) return fail(msg::manifest_too_large);

  auto opened = open_envelope(response->body, site);
  if (!opened) return fail(fmt::format(msg::manifest_refused, manifest::manifest_error_text(opened.error())));
  return std::move(*opened);
}

std::expected<manifest::Manifest, Error> fetch_manifest() { return fetch_manifest(production_site()); }

}  // namespace net
