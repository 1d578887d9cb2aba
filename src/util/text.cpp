/*
 * Text helpers: strict decimal integer parsing, ASCII-only case folding and comparison, and
 * Unicode white space trimming and lower-casing through ICU. Unicode work goes through ICU's UTF-8
 * macros and a case map kept per thread; if that map cannot be opened or lower-casing fails,
 * lower-casing falls back to ASCII.
 */
#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace text {

std::optional<std::int64_t> decimal_int64(std::string_view s) {
  const bool signed_text = s.starts_with('+') || s.starts_with('-');
  const std::string_view digits = signed_text ? s.substr(1) : s;
  // Checking the digits first refuses texts from_chars would accept once the plus is removed:
  // "+-5" has digits "-5", which holds a minus, so it gives nothing.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes a minus but no plus.
  if (s.starts_with('+')) s.remove_prefix(1);
  std::int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value past int64 makes from_chars report result_out_of_range, so "9223372036854775808" gives
  // nothing.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_white(std::string_view s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    // An ill-formed sequence gives a negative c and ends the trim there, so invalid bytes and all
    // that follows them are kept.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV steps back one character from end but never below begin, so the two trims cannot
    // cross.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string unicode_lower(std::string_view utf8_text) {
  // Opening a case map costs more than lower-casing a short name; the scrub of shared texts
  // lower-cases hundreds of thousands of them, so each thread keeps its own map.
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects the root locale; if opening fails the map holds null and every
  // call on this thread lower-cases ASCII only.
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                                       &ucasemap_close);
  if (!map) return ascii_lower(utf8_text);
  // Sixteen spare bytes cover most growth from lower-casing; on overflow ICU returns the length it
  // needs, the buffer is resized to it and the second attempt fits.
  std::string out(utf8_text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           utf8_text.data(), static_cast<int32_t>(utf8_text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // ICU reports an exactly filled, unterminated buffer as a warning, which U_FAILURE does not
    // count, so only real errors fall back to ASCII.
    if (U_FAILURE(status)) return ascii_lower(utf8_text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return ascii_lower(utf8_text);
}

std::string to_owned_text(std::string_view text) { return std::string(text); }

std::string format_text(std::string_view message_template) { return std::string(message_template); }

void push_text(std::vector<std::string>& list, std::string_view text) { list.emplace_back(text); }

}  // namespace text
