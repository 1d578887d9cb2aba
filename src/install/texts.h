#pragma once

// Small text helpers for building messages and step lists.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace install {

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

}  // namespace install
