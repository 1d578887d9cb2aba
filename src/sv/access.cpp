/*
 * Reads values out of parsed SvTables: lookup by name, coercion to an integer or to text, key
 * rendering, and conversion to JSON. sv_array_part finds the run of keys 1, 2, 3 and so on.
 * sv_to_json uses that run to choose between a JSON array and an object, and it renders other keys
 * with sv_key_text.
 */
#include <cmath>
#include <limits>

#include "sv/sv.h"
#include "util/text.h"

namespace sv {

const SvValue* sv_get(const SvTable& table, std::string_view name) { return table.find(SvKey::name(name)); }

std::optional<std::int64_t> sv_as_int(const SvValue& value) {
  if (value.is_number()) {
    const double d = value.as_number();
    // Only finite whole numbers below 9e15 in magnitude convert. For example, 3.0 gives 3, while
    // 2.5, NaN or 1e16 give none.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (!value.is_string()) return std::nullopt;
  // A string is trimmed of surrounding white space and then handed to text::decimal_int64.
  return text::decimal_int64(text::trim_white(value.as_string()));
}

std::string sv_key_text(const SvKey& key) {
  if (key.is_int()) return std::to_string(key.as_int());
  // Keys from non-integral numbers are spelled with sv_number_text, the same form sv_text gives
  // number values.
  if (key.is_number_text()) return sv_number_text(key.as_number());
  return std::string(key.as_text());
}

// Collects the values of keys 1, 2, 3 and so on, stopping at the first index that is absent. Later
// integer keys past a gap are left out.
std::vector<const SvValue*> sv_array_part(const SvTable& table) {
  std::vector<const SvValue*> out;
  for (std::int64_t i = 1;; ++i) {
    const std::size_t at = static_cast<std::size_t>(i - 1);
    // Positional items usually stand in order; look the index up only when they do not.
    const SvKey key = SvKey::integer(i);
    // Position i-1 is checked first, so a table whose items stand in order is walked with no
    // lookups. For {a, b, c}, keys 1 to 3 all match at positions 0 to 2.
    const SvValue* v = at < table.size() && table.key_at(at) == key ? &table.value_at(at) : table.find(key);
    if (!v) return out;
    out.push_back(v);
  }
}

std::optional<std::string> sv_text(const SvTable& table, std::string_view name) {
  const SvValue* v = sv_get(table, name);
  if (!v) return std::nullopt;
  if (v->is_number()) return sv_number_text(v->as_number());
  if (v->is_string()) return std::string(v->as_string());
  // Booleans, nil and tables give none.
  return std::nullopt;
}

nlohmann::json sv_to_json(const SvValue& value) {
  switch (value.kind()) {
    case SvKind::Nil:
      return nullptr;
    case SvKind::Bool:
      return value.as_bool();
    case SvKind::Number: {
      const double d = value.as_number();
      // JSON has no NaN or infinity, so these become null.
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case SvKind::String:
      return std::string(value.as_string());
    case SvKind::Table:
      break;
  }
  const SvTable& table = value.as_table();
  const std::vector<const SvValue*> list = sv_array_part(table);
  // An array is produced only when the run covers every entry. {1=x, 2=y, n=z} has a run of 2
  // against a size of 3, so it becomes an object with keys "1", "2" and "n". An empty table
  // becomes {}.
  if (!list.empty() && list.size() == table.size()) {
    nlohmann::json array = nlohmann::json::array();
    for (const SvValue* v : list) array.push_back(sv_to_json(*v));
    return array;
  }
  nlohmann::json object = nlohmann::json::object();
  for (const SvEntry& e : table) object[sv_key_text(e.key)] = sv_to_json(e.value);
  return object;
}

}  // namespace sv
