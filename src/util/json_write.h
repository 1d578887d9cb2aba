#pragma once

// JSON writing. Records keep their field order (`ordered_json`); free-form values keep every
// object's keys in byte order at every depth (`nlohmann::json`, a std::map). Nothing here throws
// on invalid UTF-8: such bytes come out as U+FFFD.

#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace jsonw {

// Compact: no spaces, no line breaks (command results).
std::string compact(const Json& value);
std::string compact(const OrderedJson& value);

// Pretty: two-space indent, non-ASCII written as itself, no line break after the last brace
// (the program's files).
std::string pretty(const Json& value);
std::string pretty(const OrderedJson& value);

}  // namespace jsonw
