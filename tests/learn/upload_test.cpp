/*
 * Runs upload_learn against a local loopback site. Any HTTP status comes back as Sent, carrying
 * that status and the byte count, after a single POST of the exact JSON text. A silent server or
 * an untrusted certificate gives Failed with a message, and an empty payload gives NothingToSend
 * without any request.
 */
#include "learn/upload.h"

#include <chrono>

#include <gtest/gtest.h>

#include "support/release_site.h"

namespace learn {
namespace {

using namespace std::chrono_literals;

LearnPayload one_item() {
  LearnPayload p;
  p.install_id = "0123456789abcdef0123456789abcdef";
  p.day = "2026-12-14";
  p.items.push_back({.id = 10, .name = "Bread"});
  return p;
}

TEST(Upload, AnyAnswerIsSentWithItsStatus) {
  // A redirect is not followed: it is the answer.
  for (int status : {200, 302, 500}) {
    SCOPED_TRACE(status);
    testing_support::LoopbackReleaseSite site;
    // Each route also sends a Location header, so following it would have recorded a second
    // request.
    site.set_route("/manager/learn",
                   {.status = status, .body = "ignored", .headers = {{"Location", site.base_url() + "/elsewhere"}}});
    const auto outcome = upload_learn(one_item(), site.site());
    const std::string body = write_learn_json(one_item());
    ASSERT_TRUE(std::holds_alternative<Sent>(outcome));
    EXPECT_EQ(std::get<Sent>(outcome).status, status);
    EXPECT_EQ(std::get<Sent>(outcome).bytes, body.size());
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/manager/learn");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, body);
  }
}

TEST(Upload, NoAnswerFails) {
  testing_support::LoopbackReleaseSite site;
  site.set_route("/manager/learn", {.never_answer = true});
  auto quick = site.site();
  // The route never answers, so the one-second response limit keeps the test short and must end in
  // Failed.
  quick.limits.response = 1s;
  const auto outcome = upload_learn(one_item(), quick);
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_FALSE(std::get<Failed>(outcome).text.empty());

  auto untrusted = site.site();
  // Trusting only a freshly made test CA makes the site's certificate fail verification.
  untrusted.root_certificates = testing_support::make_test_pki().ca_pem;
  const auto refused = upload_learn(one_item(), untrusted);
  ASSERT_TRUE(std::holds_alternative<Failed>(refused));
  EXPECT_TRUE(std::get<Failed>(refused).text.starts_with("the website's certificate is not trusted"))
      << std::get<Failed>(refused).text;
}

TEST(Upload, EmptyPayloadSendsNothing) {
  testing_support::LoopbackReleaseSite site;
  LearnPayload empty = one_item();
  // With its one item removed, the payload holds only header strings, and that is not sent.
  empty.items.clear();
  EXPECT_TRUE(std::holds_alternative<NothingToSend>(upload_learn(empty, site.site())));
  EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace learn
