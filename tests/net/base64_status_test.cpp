/*
 * Tests net::decode_base64, which gives the bytes or nullopt, and the status helpers
 * net::status_text and net::is_success. Decoding accepts only the standard alphabet in padded
 * groups of four and refuses any other form.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/base64.h"
#include "net/http_client.h"

namespace {

// "cB==" differs from "cA==" only in bits that one decoded byte does not use. Refusing it, like
// "cGF=", means each byte string has exactly one accepted text.
TEST(NetBase64, StrictStandardAlphabetWithPadding) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"empty", "", std::string()},
      {"one_byte", "cA==", std::string("p")},
      {"two_bytes", "cGE=", std::string("pa")},
      {"three_bytes", "cGFk", std::string("pad")},
      {"plus_and_slash", "+/8=", std::string("\xfb\xff")},
      {"non_ascii_byte", "cG\xc3\xa9", std::nullopt},
      {"padding_left_off", "cA", std::nullopt},
      {"one_pad_short", "cA=", std::nullopt},
      {"unused_bits_set", "cB==", std::nullopt},
      {"unused_bits_set_one_pad", "cGF=", std::nullopt},
      {"padding_in_the_middle", "cA==cA==", std::nullopt},
      {"only_padding", "====", std::nullopt},
      {"line_break_inside", "cGFk\ncGFk", std::nullopt},
      {"line_break_at_end", "cA==\n", std::nullopt},
      {"space", "cG Fk", std::nullopt},
      {"url_alphabet", "-_8=", std::nullopt},
      {"length_not_multiple_of_four", "cGFkc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the optionals directly also fails when one side is nullopt and the other holds
    // bytes.
    EXPECT_EQ(net::decode_base64(c.text), c.bytes);
  }
}

// The code is followed by a reason phrase only when status_text knows it, so 599 stays bare. The
// boundary checks place is_success at 200 through 299.
TEST(NetStatus, OwnReasonPhrases) {
  EXPECT_EQ(net::status_text(404), "404 Not Found");
  EXPECT_EQ(net::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(net::status_text(200), "200 OK");
  EXPECT_EQ(net::status_text(599), "599");
  EXPECT_TRUE(net::is_success(200));
  EXPECT_TRUE(net::is_success(299));
  EXPECT_FALSE(net::is_success(300));
  EXPECT_FALSE(net::is_success(199));
}

}  // namespace
