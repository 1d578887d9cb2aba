#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace text {

// Removes Unicode White_Space from both ends of a UTF-8 text.
std::string_view trim_white(std::string_view s);

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t c);

// A whole text of decimal digits with at most one sign ("+" or "-") in front, within int64;
// anything else (white space included) gives nothing.
std::optional<std::int64_t> decimal_int64(std::string_view s);

// True when every byte is below 0x80.
bool is_ascii(std::string_view s);

// Lower-cases the ASCII letters A-Z only.
std::string ascii_lower(std::string_view s);

// Compares with the ASCII letters folded; every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-casing with the root locale (never the process's own locale), so that
// a Turkish or Lithuanian setting cannot change which names match.
std::string unicode_lower(std::string_view utf8_text);

// A copy of the text in a new string.
std::string to_owned_text(std::string_view text);

// A template without arguments is copied unchanged (its braces stay as written).
std::string format_text(std::string_view message_template);

// Renders a constant message template with its arguments.
template <typename... Args>
  requires(sizeof...(Args) > 0)
std::string format_text(fmt::format_string<Args...> message_template, Args&&... args) {
  return fmt::format(message_template, std::forward<Args>(args)...);
}

// Appends a text to a list of texts (the steps a command reports).
void push_text(std::vector<std::string>& list, std::string_view text);

}  // namespace text
