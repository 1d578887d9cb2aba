/*
 * Out-of-line bodies of the text helpers. format_text without arguments copies the template
 * unformatted, braces included.
 */
#include "install/texts.h"

namespace install {

std::string to_owned_text(std::string_view text) { return std::string(text); }

std::string format_text(std::string_view message_template) { return std::string(message_template); }

void push_text(std::vector<std::string>& list, std::string_view text) { list.emplace_back(text); }

}  // namespace install
