#pragma once

// The page's files, compiled into the executable Brotli-compressed, and the one resolver that
// turns a request path into a response. The window's URI scheme and the test server both serve
// through `resolve_asset`, so the page sees the same answers in both.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace shell {

struct AssetEntry {
  std::string_view key;                  // "/index.html", "/assets/app.js", ...
  std::span<const unsigned char> data;   // Brotli-compressed
};

// Script hashes that a page's policy must allow, as CSP hash sources ('sha256-...').
struct PageHashes {
  std::string_view key;
  std::vector<std::string> hashes;
};

struct AssetTable {
  std::vector<AssetEntry> entries;
  std::vector<std::string> global_hashes;  // added to every HTML page
  std::vector<PageHashes> page_hashes;     // a page's own inline scripts
};

// The table built into this executable.
const AssetTable& embedded_assets();

// The decoded bytes of an entry; none when the key is missing or its data does not decode.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key);

// The global hashes followed by the key's own list.
std::vector<std::string> asset_hashes(const AssetTable& table, std::string_view key);

struct AssetResponse {
  std::string key;   // the entry that answered
  std::string body;
  std::string mime;
  std::optional<std::string> csp;  // the Content-Security-Policy header, HTML only
};

// Answers a request path (the address's path, without query and fragment) from the table:
// the path itself, then with ".html", then with "/index.html", then the page itself.
// Fails with "asset not found: {}" when nothing matches.
std::expected<AssetResponse, Error> resolve_asset(const AssetTable& table, std::string_view request_path,
                                                  std::string_view policy);

// The path part of an address: no scheme, authority, query or fragment ("/" when empty).
std::string_view uri_path(std::string_view uri);

// Brotli decoding with a cap on the decoded size; none when the data is damaged or too large.
std::optional<std::string> brotli_decode(std::span<const unsigned char> data, std::size_t cap);

}  // namespace shell
