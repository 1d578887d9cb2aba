/*
 * Checks how the shell turns a request path into an embedded asset. A small table of
 * Brotli-compressed bodies built here is fed to resolve_asset, and the tests drive it through path
 * normalisation, fallback to /index.html, the choice of MIME type and the policy header it
 * attaches to HTML responses. Separate tests cover the Brotli decoder's size cap and its checks
 * for damaged input, how uri_path strips scheme, host, query and fragment, and the table built
 * from the UI files, whose script hash must reach the served policy.
 */
#include "shell/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "shell/csp.h"

namespace {

// Sizes the buffer to Brotli's worst case plus some slack, lets BrotliEncoderCompress write the
// real length into size, then trims the string to that length.
std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table of its own, so that the lookup order shows: each key answers with a distinct body.
struct FakeTable {
  // A std::list, because each table entry keeps a pointer into its string's bytes and list nodes
  // never move when more are added; a vector could reallocate and leave those spans dangling.
  std::list<std::string> storage;
  shell::AssetTable table;

  // Moves the bytes into storage before building the span, so the span points at the list's copy
  // rather than at the moved-from argument.
  void add(std::string_view key, std::string stored) {
    storage.push_back(std::move(stored));
    const auto& s = storage.back();
    table.entries.push_back({key, {reinterpret_cast<const unsigned char*>(s.data()), s.size()}});
  }
};

// Six compressed bodies, one entry that is not Brotli at all so that decoding it fails, a global
// script hash for every page and an extra hash for /about.html alone.
FakeTable site() {
  FakeTable t;
  t.add("/index.html", compress("<p>page</p>"));
  t.add("/about.html", compress("<p>about</p>"));
  t.add("/docs/index.html", compress("<p>docs</p>"));
  t.add("/assets/app.js", compress("script();"));
  t.add("/assets/app.css", compress("body{}"));
  t.add("/logo", compress("\x89PNG\r\n\x1a\nrest"));
  t.add("/broken.css", "not brotli at all");
  t.table.global_hashes = {"'sha256-AAAA'"};
  t.table.page_hashes = {{"/about.html", {"'sha256-BBBB'"}}};
  return t;
}

// The base policy; resolve_asset adds the hashes to its script-src for HTML responses only.
constexpr char policy[] = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

TEST(Assets, LookupOrderAndTypes) {
  struct Case {
    const char* name;
    const char* path;
    const char* key;
    const char* mime;
  };
  // Each row traces one path. For example, /about has no extension, so .html is tried and
  // /about.html answers; /nothing.js finds no entry and falls back to /index.html but keeps the
  // type its own extension names; /broken.css exists but fails to decode, so it counts as missing.
  const Case cases[] = {
      {"root", "/", "/index.html", "text/html"},
      {"empty", "", "/index.html", "text/html"},
      {"script", "/assets/app.js", "/assets/app.js", "text/javascript"},
      {"script_with_slash", "/assets/app.js/", "/assets/app.js", "text/javascript"},
      {"style", "/assets/app.css", "/assets/app.css", "text/css"},
      {"page_without_ending", "/index", "/index.html", "text/html"},
      {"other_page_without_ending", "/about", "/about.html", "text/html"},
      {"folder", "/docs", "/docs/index.html", "text/html"},
      {"folder_with_slash", "/docs/", "/docs/index.html", "text/html"},
      {"unknown_without_extension", "/nothing/here", "/index.html", "text/html"},
      {"unknown_other_extension", "/nothing.png", "/index.html", "text/html"},
      {"unknown_script_name_keeps_its_type", "/nothing.js", "/index.html", "text/javascript"},
      {"percent_encoded_slash", "/assets%2Fapp.js", "/assets/app.js", "text/javascript"},
      {"backslash_separates", "/assets\\app.css", "/assets/app.css", "text/css"},
      {"doubled_slashes", "//assets//app.css", "/assets/app.css", "text/css"},
      {"signature_beats_extension", "/logo", "/logo", "image/png"},
      {"undecodable_entry_is_missing", "/broken.css", "/index.html", "text/css"},
      {"bad_percent_kept", "/assets/app%zz.js", "/index.html", "text/javascript"},
  };
  const auto t = site();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = shell::resolve_asset(t.table, c.path, policy);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->key, c.key);
    EXPECT_EQ(r->mime, c.mime);
    EXPECT_EQ(r->csp.has_value(), std::string_view(c.key).ends_with(".html"));
  }
}

TEST(Assets, BodiesAndPolicyHeader) {
  const auto t = site();
  auto page = shell::resolve_asset(t.table, "/", policy);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>page</p>");
  // The global hash goes after 'self' in script-src, and the other directives pass through
  // unchanged.
  EXPECT_EQ(*page->csp, "default-src 'self'; script-src 'self' 'sha256-AAAA'; style-src 'self' 'unsafe-inline'");

  auto about = shell::resolve_asset(t.table, "/about", policy);
  ASSERT_TRUE(about);
  // /about.html gets the global hash first, then its own page hash.
  EXPECT_EQ(*about->csp,
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'");

  auto script = shell::resolve_asset(t.table, "/assets/app.js", policy);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "script();");
  EXPECT_FALSE(script->csp);
}

TEST(Assets, NothingToFallBackTo) {
  auto t = site();
  // Entries keep insertion order, so the first one is /index.html. Without it there is nothing to
  // fall back to, and every miss becomes an error naming the normalised path without its leading
  // slash.
  t.table.entries.erase(t.table.entries.begin());  // no /index.html
  struct Case {
    const char* name;
    const char* path;
    std::string text;
  };
  // The %FF byte is not valid UTF-8, so the message shows U+FFFD in its place.
  const Case cases[] = {
      {"root", "/", "asset not found: index.html"},
      {"unknown", "/x/y/", "asset not found: x/y"},
      {"invalid_utf8_replaced", "/%FFz", "asset not found: \xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = shell::resolve_asset(t.table, c.path, policy);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST(Assets, DecoderRefusesDamageAndOverflow) {
  // 5000 repeated bytes compress to very little, so only the output cap decides: exactly 5000 is
  // accepted and 4999 is refused.
  const std::string good = compress(std::string(5000, 'a'));
  const auto bytes = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(shell::brotli_decode(bytes(good), 5000), std::string(5000, 'a'));
  EXPECT_FALSE(shell::brotli_decode(bytes(good), 4999)) << "over the cap";
  EXPECT_FALSE(shell::brotli_decode(bytes(good.substr(0, good.size() - 1)), 5000)) << "truncated";
  EXPECT_FALSE(shell::brotli_decode(bytes(good + "x"), 5000)) << "trailing bytes";
}

TEST(Assets, UriPath) {
  struct Case {
    const char* uri;
    const char* path;
  };
  // Scheme and authority are dropped, then query and fragment; an empty remainder becomes /, and a
  // string without a scheme is kept as it is.
  const Case cases[] = {
      {"zvt://localhost/assets/app.js?v=1#top", "/assets/app.js"},
      {"zvt://localhost", "/"},
      {"zvt://localhost?x", "/"},
      {"/plain/path", "/plain/path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(shell::uri_path(c.uri), c.path);
  }
}

// The table built from ui/: every file decodes, and the page's policy allows exactly its script.
TEST(Assets, EmbeddedPage) {
  const auto& table = shell::embedded_assets();
  // Three entries: the page, its script and its stylesheet.
  ASSERT_EQ(table.entries.size(), 3u);
  const auto page = shell::asset_bytes(table, "/index.html");
  const auto script = shell::asset_bytes(table, "/assets/app.js");
  const auto style = shell::asset_bytes(table, "/assets/app.css");
  ASSERT_TRUE(page && script && style);
  EXPECT_NE(page->find("src=\"/assets/app.js\""), std::string::npos);
  EXPECT_NE(page->find("href=\"/assets/app.css\""), std::string::npos);

  // The hash is recomputed from the decoded script, so if the table was built from a different
  // app.js the comparison fails.
  const std::string hash = shell::sha256_source(*script);
  EXPECT_EQ(table.global_hashes, std::vector<std::string>{hash});
  auto served = shell::resolve_asset(table, "/", shell::content_security_policy(shell::window_ipc_origin));
  ASSERT_TRUE(served);
  EXPECT_NE(served->csp->find("script-src 'self' " + hash), std::string::npos);
  EXPECT_NE(served->csp->find("style-src 'self' 'unsafe-inline'"), std::string::npos);
}

}  // namespace
