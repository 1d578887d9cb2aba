/*
 * Tests net::fetch_manifest against a loopback HTTPS release site that records requests. The cases
 * fix the order of checks: the envelope is read, its key id is matched exactly, the payload is
 * decoded from strict base64, the signature is verified over the decoded bytes, and then the
 * manifest is read and validated. Each stage has its own exact error text. The fixture serves
 * envelope bodies and turns a fetch into "fetched" or its error text. Further tests cover the size
 * cap, a malformed built-in key, HTTP status answers, hosts that cannot be reached or trusted, and
 * time limits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "net/fetch_manifest.h"
#include "support/release_site.h"

namespace {

using namespace std::chrono_literals;
using testing_support::base64;
using testing_support::LoopbackReleaseSite;
using testing_support::Route;

// Error prefixes shared by the expected texts; not_readable and bad_signature both start with
// refused.
const std::string refused = "release manifest refused: ";
const std::string not_readable = refused + "the manifest is not readable: ";
const std::string bad_signature =
    refused + "the manifest signature does not match; nothing will be installed";

class FetchManifest : public testing::Test {
 protected:
  LoopbackReleaseSite site;
  // The signature covers these exact bytes, so any change after signing must fail.
  std::string payload = testing_support::manifest_json("2.0.0", "archive bytes").dump();

  // Replaces whatever the manifest path served before, so each case sees only its own body.
  void serve_envelope(std::string body) {
    site.set_route(net::manifest_path, Route{.body = std::move(body), .content_type = "application/json"});
  }
  // Builds an envelope with arbitrary key id and texts, for cases that break one part while the
  // others stay valid.
  std::string envelope_text(std::string_view key_id, std::string_view payload_b64, std::string_view signature_b64) {
    nlohmann::ordered_json e;
    e["keyId"] = key_id;
    e["payload"] = payload_b64;
    e["signature"] = signature_b64;
    return e.dump();
  }
  // Signed with the site's own key, so only the payload content decides the outcome.
  std::string signed_envelope(std::string_view p) { return testing_support::envelope(site.key(), p); }
  std::string fetch_error(const net::ReleaseSite& s) {
    auto m = net::fetch_manifest(s);
    // Mapping success to "fetched" lets one string comparison cover both outcomes.
    return m ? "fetched" : m.error().text;
  }
  std::string fetch_error() { return fetch_error(site.site()); }
};

TEST_F(FetchManifest, GoodEnvelopeGivesTheManifest) {
  nlohmann::ordered_json m = testing_support::manifest_json("2.0.0", "archive bytes");
  m["packs"] = {testing_support::pack_json("1.0", "pack bytes")};
  site.publish_manifest(m.dump());
  auto fetched = net::fetch_manifest(site.site());
  ASSERT_TRUE(fetched) << fetched.error().text;
  EXPECT_EQ(fetched->version, "2.0.0");
  // 13 is the length of "archive bytes", the archive the manifest describes.
  EXPECT_EQ(fetched->file.size, 13u);
  ASSERT_EQ(fetched->packs.size(), 1u);
  EXPECT_EQ(fetched->packs[0].id, "maps");
  const auto requests = site.requests();
  // A single request shows the fetch neither retries nor asks for anything else.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/manager/manifest.json");
  EXPECT_EQ(requests[0].user_agent, "RevodizUriveZizivar/1.1.0");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
}

TEST_F(FetchManifest, EnvelopeVariants) {
  const std::string sig = testing_support::sign(site.key(), payload);
  const std::string payload_b64 = base64(payload);
  nlohmann::ordered_json no_file = testing_support::manifest_json("2.0.0", "x");
  no_file.erase("file");
  nlohmann::ordered_json schema2 = testing_support::manifest_json("2.0.0", "x");
  schema2["schema"] = 2;
  nlohmann::ordered_json newer = testing_support::manifest_json("2.0.0", "x");
  newer["managerMin"] = "1.1.1";
  std::string with_line_break = payload_b64;
  // A line break at offset 8 makes the payload non-strict base64.
  with_line_break.insert(8, "\n");
  // The base64 of the payload plus one byte ends in padding; dropping the last character leaves
  // unpadded text.
  std::string unpadded = base64(payload + " ");  // ends in "="
  unpadded.pop_back();

  struct Case {
    const char* name;
    std::string body;
    std::string error;  // "fetched" when it passes
  };
  // The key id is checked before the payload is decoded, since "!!" is never reported. Signatures
  // of 63 or 65 bytes, non-base64 signatures, signatures over the base64 text and signatures by
  // another key all give bad_signature. Validation (unknown schema, newer Manager needed) follows
  // a successful read.
  const Case cases[] = {
      {"extra_key", R"({"keyId": "va-ddcvtgw-7904-91", "payload": ")" + payload_b64 + R"(", "signature": ")" + sig +
                        R"(", "comment": "hi"})",
       "fetched"},
      {"positional", R"(["va-ddcvtgw-7904-91", ")" + payload_b64 + R"(", ")" + sig + R"("])", "fetched"},
      {"key_id_case_and_broken_payload", envelope_text("VA-DDCVTGW-7904-91", "!!", "!!"),
       refused + "the manifest was signed with an unknown key (VA-DDCVTGW-7904-91)"},
      {"key_id_longer", envelope_text("va-ddcvtgw-7904-911", payload_b64, sig),
       refused + "the manifest was signed with an unknown key (va-ddcvtgw-7904-911)"},
      {"payload_line_break", envelope_text(net::release_key_id, with_line_break, sig),
       not_readable + "payload is not base64"},
      {"payload_unpadded", envelope_text(net::release_key_id, unpadded, sig), not_readable + "payload is not base64"},
      {"signature_63_bytes", envelope_text(net::release_key_id, payload_b64, base64(std::string(63, 'x'))),
       bad_signature},
      {"signature_65_bytes", envelope_text(net::release_key_id, payload_b64, base64(std::string(65, 'x'))),
       bad_signature},
      {"signature_not_base64", envelope_text(net::release_key_id, payload_b64, sig.substr(1)), bad_signature},
      {"signature_over_base64_text",
       envelope_text(net::release_key_id, payload_b64, testing_support::sign(site.key(), payload_b64)), bad_signature},
      {"signature_by_other_key",
       envelope_text(net::release_key_id, payload_b64,
                     testing_support::sign(testing_support::make_signing_key(), payload)),
       bad_signature},
      {"payload_changed_after_signing", envelope_text(net::release_key_id, base64(payload + " "), sig), bad_signature},
      {"signed_without_file", signed_envelope(no_file.dump()),
       not_readable + "missing field `file` at line 1 column 1"},
      {"signed_schema_2", signed_envelope(schema2.dump()), refused + "the manifest is not valid: unknown schema"},
      {"signed_needs_newer_manager", signed_envelope(newer.dump()),
       refused + "the manifest is not valid: this release needs Manager 1.1.1 or newer"},
      {"signature_twice",
       R"({"keyId": "va-ddcvtgw-7904-91", "payload": "", "signature": "", "signature": ""})",
       not_readable + "duplicate field `signature` at line 1 column 65"},
      {"empty_body", "", not_readable + "EOF while parsing a value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_envelope(c.body);
    // Each case swaps the route and then fetches, so no state carries over except the site's
    // request log.
    EXPECT_EQ(fetch_error(), c.error);
  }
}

TEST_F(FetchManifest, EnvelopeSizeLimit) {
  const std::string good = signed_envelope(payload);
  ASSERT_LT(good.size(), net::max_envelope_size);
  // Trailing spaces pad the body to exactly max_envelope_size, which still fetches because white
  // space after the JSON is allowed; one byte more is refused.
  serve_envelope(good + std::string(net::max_envelope_size - good.size(), ' '));
  EXPECT_EQ(fetch_error(), "fetched");
  serve_envelope(good + std::string(net::max_envelope_size + 1 - good.size(), ' '));
  EXPECT_EQ(fetch_error(), "manifest too large");
  // A body far past the limit is not read to its end.
  serve_envelope(std::string(4 << 20, ' '));
  EXPECT_EQ(fetch_error(), "manifest too large");
}

TEST_F(FetchManifest, BadBuiltInKey) {
  serve_envelope(signed_envelope(payload));
  // The built-in key must be base64 of 32 bytes; all three rejected forms give the same "bad
  // public key" text under not_readable.
  for (const std::string& key : {std::string("not base64"), base64(std::string(31, 'k')), base64(std::string(32, '\0'))}) {
    SCOPED_TRACE(key);
    net::ReleaseSite s = site.site();
    s.public_key = key;
    EXPECT_EQ(fetch_error(s), not_readable + "bad public key");
  }
}

// Every non-2xx answer reports "no release yet" with status_text, even a 500 carrying a valid
// signed body.
TEST_F(FetchManifest, ErrorAnswers) {
  // A fresh site has no route at the manifest path, so it answers 404.
  EXPECT_EQ(fetch_error(), "the website has no release yet (404 Not Found)");
  site.set_route(net::manifest_path, Route{.status = 500, .body = signed_envelope(payload)});
  EXPECT_EQ(fetch_error(), "the website has no release yet (500 Internal Server Error)");
  site.set_route(net::manifest_path, Route{.status = 599, .body = "x"});
  EXPECT_EQ(fetch_error(), "the website has no release yet (599)");
  // A redirect is an answer like any other: it is not followed.
  site.set_route(net::manifest_path, Route{.status = 302, .headers = {{"Location", "/elsewhere.json"}}});
  site.set_route("/elsewhere.json", Route{.body = signed_envelope(payload)});
  EXPECT_EQ(fetch_error(), "the website has no release yet (302 Found)");
  // The last request is still the manifest path, so the redirect target was never asked for.
  EXPECT_EQ(site.requests().back().path, "/manager/manifest.json");
}

TEST_F(FetchManifest, UnreachableWebsites) {
  serve_envelope(signed_envelope(payload));
  net::ReleaseSite plain = site.site();
  plain.base_url = "http://127.0.0.1:1";
  net::ReleaseSite untrusted = site.site();
  untrusted.root_certificates = testing_support::make_test_pki().ca_pem;
  // Production settings with only the address and key swapped keep their own roots, which leave
  // the loopback certificate untrusted.
  net::ReleaseSite public_roots = net::production_site();
  public_roots.base_url = site.base_url();
  public_roots.public_key = site.key().public_key;

  struct Case {
    const char* name;
    net::ReleaseSite s;
    const char* error_start;
  };
  const Case cases[] = {
      {"plain_http", plain, "could not reach the website: only https addresses are allowed"},
      {"untrusted_ca", untrusted, "could not reach the website: the website's certificate is not trusted"},
      {"public_roots_only", public_roots, "could not reach the website: the website's certificate is not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = fetch_error(c.s);
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
  // None of the three sites logged a request: plain http and untrusted certificates stop before
  // any request is made.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(FetchManifest, TimeLimits) {
  net::ReleaseSite s = site.site();
  // Both the wait for an answer and the whole body are held to 1 s.
  s.limits.response = 1s;
  s.limits.body_whole = 1s;

  testing_support::SilentServer silent;
  net::ReleaseSite silent_site = s;
  silent_site.base_url = silent.base_url();
  // Only the prefix is fixed, because the detail depends on how the silent server fails.
  EXPECT_TRUE(fetch_error(silent_site).starts_with("could not reach the website: ")) << fetch_error(silent_site);

  site.set_route(net::manifest_path, Route{.never_answer = true});
  EXPECT_EQ(fetch_error(s), "could not reach the website: the website did not answer within 1 seconds");

  // The whole body must arrive within the limit even though no single wait is long.
  const std::string good = signed_envelope(payload);
  // At most six pieces with 300 ms pauses take about 1.5 s in all, over the 1 s whole-body limit,
  // while each single pause stays under it.
  site.set_route(net::manifest_path, Route{.body = good, .piece_size = good.size() / 6 + 1, .pause = 300ms});
  EXPECT_EQ(fetch_error(s), "the website's answer did not arrive in full within 1 seconds");

  // After 10 bytes nothing more comes, and the whole-body limit of 1 s ends the read with the same
  // text.
  site.set_route(net::manifest_path, Route{.body = good, .stall_after = 10});
  EXPECT_EQ(fetch_error(s), "the website's answer did not arrive in full within 1 seconds");
}

}  // namespace
