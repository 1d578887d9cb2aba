#pragma once

// Waiting for the loopback release website. Header-only: it needs the net library, which only the
// suites that talk to the website link.

#include <gtest/gtest.h>

#include "net/http_client.h"
#include "support/release_site.h"

namespace testing_support {

// Returns once the site answers. A site stopped before its accept loop has started would never
// stop, so every test that may make no request of its own waits for it first.
inline void wait_until_serving(const LoopbackReleaseSite& site) {
  auto client = net::http_client(site.site());
  ASSERT_TRUE(client);
  ASSERT_TRUE(net::get_whole(*client, site.base_url() + "/ready", 0));
}

}  // namespace testing_support
