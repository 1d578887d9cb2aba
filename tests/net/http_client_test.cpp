/*
 * Tests net::http_client and the calls made with it: get_streamed hands the body to a sink in
 * bounded pieces, get_whole gathers it up to a cap, and post_json sends JSON and returns the
 * status. Non-2xx statuses are results, not errors, but their bodies never reach a sink. A
 * per-wait timeout fails a stalled body after delivering what came. Proxy and certificate
 * environment variables change nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/http_client.h"
#include "support/release_site.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackReleaseSite;
using testing_support::Route;

// Bytes cycle through a to z, so a cut or shifted body is visible; pattern(11) is "abcdefghijk".
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + i % 26);
  return out;
}

class HttpClient : public testing::Test {
 protected:
  LoopbackReleaseSite site;

  // Trusts only the roots the loopback site was built with.
  net::HttpClient client(const net::TimeLimits& limits) {
    auto c = net::http_client(site.site().root_certificates, limits);
    EXPECT_TRUE(c) << c.error().text;
    return std::move(*c);
  }
  net::HttpClient client() { return client(net::standard_limits()); }
  std::string url(std::string_view path) const { return site.base_url() + std::string(path); }
};

TEST_F(HttpClient, StreamedBodyComesInBoundedPieces) {
  const std::string body = pattern(300'000);
  site.serve_file("/f", body);
  auto c = client();
  std::string got;
  std::size_t largest = 0;
  // 300000 bytes with a 4096-byte cap take at least 74 pieces, none larger than the cap.
  auto r = net::get_streamed(c, url("/f"), 4096, [&](std::string_view piece) {
    got += piece;
    largest = std::max(largest, piece.size());
    return net::Piece::more;
  });
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->stopped);
  EXPECT_EQ(got, body);
  EXPECT_LE(largest, 4096u);

  // The sink may stop early; that is no failure.
  std::size_t pieces = 0;
  // The sink stops at its first piece: the call still succeeds, with stopped set and exactly one
  // piece delivered.
  r = net::get_streamed(c, url("/f"), 1000, [&](std::string_view) {
    ++pieces;
    return net::Piece::stop;
  });
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->stopped);
  EXPECT_EQ(pieces, 1u);

  // The body of an error answer never reaches the sink.
  site.set_route("/missing", Route{.status = 404, .body = "not here"});
  r = net::get_streamed(c, url("/missing"), 1000, [&](std::string_view) {
    ADD_FAILURE() << "body of a 404 read";
    return net::Piece::more;
  });
  // A 404 is a successful result carrying its status; only the body is withheld.
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 404);
}

// A cap of 10 on a 1 MiB body yields 11 bytes, one past the cap, so callers can tell "too large"
// apart from "exactly at the cap", as the 5-byte body under cap 5 shows.
TEST_F(HttpClient, WholeBodyStopsOneBytePastTheCap) {
  site.serve_file("/big", pattern(1 << 20));
  site.serve_file("/small", "12345");
  auto c = client();
  auto big = net::get_whole(c, url("/big"), 10);
  ASSERT_TRUE(big) << big.error().text;
  EXPECT_EQ(big->body, pattern(11));
  auto small = net::get_whole(c, url("/small"), 5);
  ASSERT_TRUE(small) << small.error().text;
  EXPECT_EQ(small->body, "12345");
}

TEST_F(HttpClient, EachWaitOfAStreamedBodyIsLimited) {
  net::TimeLimits limits = net::standard_limits();
  // body_wait limits each gap between pieces, not the whole transfer.
  limits.body_wait = 1s;
  auto c = client(limits);
  const std::string body = pattern(6000);
  const auto collect = [](std::string& into) {
    return [&into](std::string_view piece) {
      into += piece;
      return net::Piece::more;
    };
  };

  // Slow in all but never silent for a whole limit: it arrives.
  site.set_route("/slow", Route{.body = body, .piece_size = 1000, .pause = 300ms});
  std::string got;
  auto slow = net::get_streamed(c, url("/slow"), 4096, collect(got));
  ASSERT_TRUE(slow) << slow.error().text;
  EXPECT_EQ(got, body);

  // Stalls after 2500 bytes: a body failure after the pieces that came.
  site.set_route("/stall", Route{.body = body, .stall_after = 2500});
  got.clear();
  auto stalled = net::get_streamed(c, url("/stall"), 4096, collect(got));
  ASSERT_FALSE(stalled);
  // The failure is attributed to the body stage, and the 2500 bytes sent before the stall were
  // already handed to the sink.
  EXPECT_EQ(stalled.error().stage, net::FailedAt::body);
  EXPECT_EQ(stalled.error().text, "the website sent nothing for 1 seconds");
  EXPECT_EQ(got, body.substr(0, 2500));
}

TEST_F(HttpClient, PostSendsJsonAndGivesAnyStatus) {
  site.set_route("/manager/learn", Route{.status = 500, .body = "oops"});
  auto c = client();
  const std::string json = R"({"quests":[1,2]})";
  // post_json yields the status number even for 500, leaving judgement to the caller.
  auto status = net::post_json(c, url("/manager/learn"), json);
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(*status, 500);
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].body, json);
  EXPECT_EQ(requests[0].user_agent, "RevodizUriveZizivar/1.1.0");
}

TEST_F(HttpClient, EnvironmentNeitherProxiesNorAddsRoots) {
  site.serve_file("/f", "ok");
  testing_support::TempDir dir;
  testing_support::write_file(dir / "ca.pem", site.pki().ca_pem);
  // A dead proxy in every variable a client might read: the request must go straight through.
  testing_support::EnvGuard p1("https_proxy", "http://127.0.0.1:1");
  testing_support::EnvGuard p2("HTTPS_PROXY", "http://127.0.0.1:1");
  testing_support::EnvGuard p3("ALL_PROXY", "http://127.0.0.1:1");
  testing_support::EnvGuard p4("all_proxy", "http://127.0.0.1:1");
  // The exemption variables get nullptr, so they cannot excuse loopback from the dead proxies
  // above.
  testing_support::EnvGuard p5("NO_PROXY", nullptr);
  testing_support::EnvGuard p6("no_proxy", nullptr);
  auto c = client();
  auto r = net::get_whole(c, url("/f"), 100);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body, "ok");

  // The site's CA named by the system's certificate variables is still not trusted: only the
  // roots the client was given count.
  testing_support::EnvGuard f("SSL_CERT_FILE", (dir / "ca.pem").c_str());
  testing_support::EnvGuard d("SSL_CERT_DIR", dir.path().c_str());
  // This client trusts an unrelated test CA while the variables point at the site's CA; refusal at
  // the request stage shows the variables add no roots.
  auto other = net::http_client(testing_support::make_test_pki().ca_pem, net::standard_limits());
  ASSERT_TRUE(other);
  auto refused = net::get_whole(*other, url("/f"), 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, net::FailedAt::request);
  EXPECT_TRUE(refused.error().text.starts_with("the website's certificate is not trusted")) << refused.error().text;
}

}  // namespace
