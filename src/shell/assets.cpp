/*
 * Serves the page's embedded files. A request path is percent-decoded and normalised into lookup
 * keys, the first key whose entry exists and decodes answers, and the response gets a MIME type
 * from the body's leading bytes or the path's extension. HTML answers also get a
 * Content-Security-Policy made from the given policy plus the global and per-page script hashes.
 * Each lookup scans the entries in order.
 */
#include "shell/assets.h"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "shell/csp.h"
#include "shell/messages.h"
#include "util/utf8.h"

namespace shell {
namespace {

// No page file comes near this; a damaged entry cannot make a request eat memory.
constexpr std::size_t decoded_cap = 16 * 1024 * 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xx" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the string: "%41" becomes "A", while "%4" at the end stays as it
    // is.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// "/" in front, segments joined by "/"; a backslash separates segments too.
std::string make_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Running to i == size lets the last segment close like any other; empty segments are dropped,
  // so "a//b\c" gives "/a/b/c" and "" gives "/".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) {
        key += '/';
        key.append(path.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  return key.empty() ? std::string("/") : key;
}

const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
  const auto it = std::find_if(table.entries.begin(), table.entries.end(),
                               [&](const AssetEntry& e) { return e.key == key; });
  return it == table.entries.end() ? nullptr : &*it;
}

struct Signature {
  std::string_view magic;
  std::string_view mime;
};

// Bodies that announce their own type win over the extension.
constexpr std::array<Signature, 8> signatures{{
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xff\xd8\xff", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {std::string_view("\0\0\1\0", 4), "image/x-icon"},
    {"PK\x03\x04", "application/zip"},
    {"\x1f\x8b", "application/gzip"},
    {"%PDF-", "application/pdf"},
}};

std::string mime_type(std::string_view body, std::string_view path) {
  for (const auto& s : signatures) {
    // The signatures are tested in array order; none is a prefix of another, so the order does not
    // change the result.
    if (body.starts_with(s.magic)) return std::string(s.mime);
  }
  // WebP shares the RIFF container, so only bytes 8 to 11 identify it; the size test keeps substr
  // in range.
  if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
  const auto dot = path.rfind('.');
  // Only the text after the last dot counts: "app.min.js" is JavaScript, while "v.1/page" yields
  // "1/page" and falls to text/html.
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "js") return "text/javascript";
  if (ext == "css") return "text/css";
  return "text/html";  // "html", none, or anything else: a fallback serves the page itself
}

}  // namespace

std::optional<std::string> brotli_decode(std::span<const unsigned char> data, std::size_t cap) {
  // Null allocator arguments select the decoder's default allocator; if no decoder can be created
  // the result is none.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t avail_in = data.size();
  const uint8_t* next_in = data.data();
  std::array<uint8_t, 16384> buffer{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Starting as if more output were needed makes the first call run; each pass drains up to 16 KiB
  // of output into out.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is appended before the cap test, so out can pass cap by up to one buffer before the
    // decode is abandoned.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - avail_out);
    if (out.size() > cap) {
      result = BROTLI_DECODER_RESULT_ERROR;
      break;
    }
  }
  // A truncated stream leaves the loop with NEEDS_MORE_INPUT, which is not SUCCESS, so it also
  // gives none.
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after the stream's end mean the entry is not what was stored.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find_entry(table, key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->data, decoded_cap);
}

std::vector<std::string> asset_hashes(const AssetTable& table, std::string_view key) {
  // Global hashes come first, then the hashes of every page_hashes row with this key, so several
  // rows for one key are all appended.
  std::vector<std::string> out = table.global_hashes;
  for (const auto& page : table.page_hashes) {
    if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

std::string_view uri_path(std::string_view uri) {
  // Query and fragment are cut first, so a "://" or "/" inside them cannot move the start of the
  // path.
  const auto cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  const auto scheme_end = uri.find("://");
  if (scheme_end != std::string_view::npos) {
    const auto path_start = uri.find('/', scheme_end + 3);
    uri = path_start == std::string_view::npos ? std::string_view() : uri.substr(path_start);
  }
  return uri.empty() ? std::string_view("/") : uri;
}

std::expected<AssetResponse, Error> resolve_asset(const AssetTable& table, std::string_view request_path,
                                                  std::string_view policy) {
  std::string_view raw = request_path;
  // Only one trailing slash is dropped, before decoding, so "/guide/" tries "guide" and its
  // ".html" and "/index.html" forms, while an encoded "%2F" at the end survives as "/".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = utf8::lossy(percent_decode(raw));
  // An empty path, from "/" or "", means the start page.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // For "guide" the keys are "/guide", "/guide.html", "/guide/index.html" and then "/index.html";
  // that last one answers any unknown path, so the error below arises only when "/index.html"
  // itself is missing or fails to decode.
  const std::array<std::string, 4> candidates{make_key(path), make_key(path + ".html"),
                                              make_key(path + "/index.html"), make_key("index.html")};
  for (const auto& key : candidates) {
    auto body = asset_bytes(table, key);
    // An entry that is present but fails to decode falls through to the next candidate just as a
    // missing one does.
    if (!body) continue;
    AssetResponse response;
    response.key = key;
    // The extension comes from the requested path, not from the key that answered: "guide"
    // answered by "/guide.html" has no dot and gets text/html.
    response.mime = mime_type(*body, path);
    // Only HTML keys get the policy header and a body converted to valid UTF-8; all other bodies
    // pass as raw bytes.
    if (key.ends_with(".html")) {
      response.body = utf8::lossy(*body);
      response.csp = policy_with_hashes(policy, asset_hashes(table, key));
    } else {
      response.body = std::move(*body);
    }
    return response;
  }
  return std::unexpected(Error{fmt::format(msg::asset_not_found, path)});
}

}  // namespace shell
