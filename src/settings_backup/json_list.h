#pragma once

// A field reader for a list of records, for the record tables of this module.

#include <expected>
#include <utility>
#include <vector>

#include "util/json_reader.h"

namespace settings_backup {

// Reads a JSON list item by item with `read_one` into `slot`; null and other kinds are refused.
template <class T, class Reader>
json::FieldReader into_list(std::vector<T>& slot, Reader read_one) {
  return [&slot, read_one](const json::Value& v) -> std::expected<void, Error> {
    if (v.kind != json::Kind::array) return std::unexpected(json::type_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      auto r = read_one(item);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    slot = std::move(out);
    return {};
  };
}

}  // namespace settings_backup
