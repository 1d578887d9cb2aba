#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// Decodes standard Base64 strictly: the length a multiple of four, "=" only as closing padding,
// unused low bits zero, and no other character (no white space, no "-" or "_"). An empty text
// gives no bytes. Nothing when the text breaks any of these.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace net
