/*
 * Spells a double in plain decimal without an exponent. It takes the shortest round-tripping
 * digits from std::to_chars in scientific form, then places the decimal point according to the
 * exponent, padding with zeros where needed.
 */
#include <charconv>
#include <cmath>
#include <string>

#include "sv/sv.h"

namespace sv {

std::string sv_number_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The shortest digits that read back as the same float, in scientific form: "d.ddde+XX".
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view x = sci.substr(e + 1);
  // Scientific output always carries a sign after the 'e', as in "e+01", so one character is
  // dropped.
  const bool negative_exponent = x.front() == '-';
  x.remove_prefix(1);
  std::from_chars(x.data(), x.data() + x.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  // std::signbit keeps negative zero distinct: -0.0 gives the digits "0" and exponent 0, which
  // prints as "-0".
  std::string out = std::signbit(d) ? "-" : "";
  const int count = static_cast<int>(digits.size());
  // For example, 0.0015 is "1.5e-03": its digits are "15" and its exponent is -3, which gives "0."
  // followed by two zeros and then "15".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

}  // namespace sv
