#pragma once

// A short text of a parsed value that shows kinds the JSON form hides: keys as i1 (Int), n"a"
// (Name) and t"a" (Text), numbers in plain decimal, strings quoted, tables in entry order.

#include <string>

#include "sv/sv.h"

inline std::string describe(const sv::SvValue& v) {
  switch (v.kind()) {
    case sv::SvKind::Nil:
      return "nil";
    case sv::SvKind::Bool:
      return v.as_bool() ? "true" : "false";
    case sv::SvKind::Number:
      return sv::sv_number_text(v.as_number());
    case sv::SvKind::String:
      return "\"" + std::string(v.as_string()) + "\"";
    case sv::SvKind::Table:
      break;
  }
  std::string out = "{";
  for (const sv::SvEntry& e : v.as_table()) {
    if (out.size() > 1) out += ",";
    if (e.key.is_int()) out += "i" + std::to_string(e.key.as_int());
    else out += (e.key.is_name() ? "n\"" : "t\"") + sv::sv_key_text(e.key) + "\"";
    out += "=" + describe(e.value);
  }
  return out + "}";
}
