#pragma once

// Fetching the signed release manifest: download the envelope, make sure the one release key
// signed it, verify the signature over the payload's bytes, then read and check the manifest.
// Nothing is cached; every call fetches and verifies afresh.

#include <expected>
#include <string_view>

#include "manifest/manifest.h"
#include "net/release_site.h"
#include "util/error.h"

namespace net {

// The largest envelope accepted, in bytes.
inline constexpr std::size_t max_envelope_size = 65'536;

// Blocks until done. The manifest that passed every check, or the sentence to show, e.g.
// "could not reach the website: ...", "the website has no release yet (404 Not Found)",
// "manifest too large" or "release manifest refused: ...".
std::expected<manifest::Manifest, Error> fetch_manifest(const ReleaseSite& site);
// The same against the built-in release website.
std::expected<manifest::Manifest, Error> fetch_manifest();

// The checks on an envelope body already downloaded: its key id first (before any Base64 is
// decoded), then the site's public key, the payload, the signature over the payload's decoded
// bytes, and finally the manifest's own reading and rules.
std::expected<manifest::Manifest, manifest::ManifestError> open_envelope(std::string_view body,
                                                                         const ReleaseSite& site);

}  // namespace net
