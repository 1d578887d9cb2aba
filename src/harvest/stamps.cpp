#include "harvest/stamps.h"

#include <algorithm>
#include <string>

namespace harvest {

namespace {

constexpr std::size_t minute_length = 13;  // "20250301-1405"
constexpr std::size_t number_digits = 9;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

bool is_minute(std::string_view name) {
  return name.size() >= minute_length && all_digits(name.substr(0, 8)) && name[8] == '-' &&
         all_digits(name.substr(9, 4));
}

// The key a name sorts by (see `stamp_before`).
std::string stamp_sort_key(std::string_view name) {
  if (!is_minute(name)) return std::string(name);
  if (name.size() == minute_length) return std::string(name);
  const std::string_view number = name.substr(minute_length + 1);
  // Only the numbers a harvest gives: a leading zero or a tenth digit makes some other name.
  if (name[minute_length] != '-' || number.empty() || number.size() > number_digits || number[0] == '0' ||
      !all_digits(number))
    return std::string(name);
  std::string key(name.substr(0, minute_length));
  key.append(number_digits - number.size(), '0');
  key.append(number);
  return key;
}

}  // namespace

bool stamp_before(std::string_view a, std::string_view b) {
  const std::string key_a = stamp_sort_key(a);
  const std::string key_b = stamp_sort_key(b);
  if (key_a != key_b) return key_a < key_b;
  return a < b;
}

}  // namespace harvest
