#include "learn/fold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

#include "util/text.h"

namespace learn {

namespace {

constexpr std::array<std::string_view, 4> hangul_fillers = {"\u115F", "\u1160", "\u3164", "\uFFA0"};

bool is_hidden(UChar32 c) {
  const auto type = u_charType(c);
  return (type == U_FORMAT_CHAR || type == U_CONTROL_CHAR) && !text::is_white_space(static_cast<char32_t>(c));
}

// The first byte of a code point's UTF-8 form.
std::size_t lead_byte(UChar32 c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) return u;
  if (u < 0x800) return 0xC0 | (u >> 6);
  if (u < 0x10000) return 0xE0 | (u >> 12);
  return 0xF0 | (u >> 18);
}

// The bytes that can start a character of a kind, taken once from the Unicode data, so that the
// passes below decode only there: the letters of most scripts start with other bytes. Continuation
// bytes start nothing, so a pass may step over a text byte by byte.
using Leads = std::bitset<256>;

void mark_range(Leads& leads, UChar32 start, UChar32 end) {
  for (std::size_t b = lead_byte(start); b <= lead_byte(end); ++b) leads.set(b);
}

// The lead bytes of the characters of some general categories (a mask of U_MASK values).
Leads leads_of_types(std::uint32_t types) {
  struct Wanted {
    Leads leads;
    std::uint32_t types;
  } wanted{.leads = {}, .types = types};
  u_enumCharTypes(
      [](const void* context, UChar32 start, UChar32 limit, UCharCategory type) -> UBool {
        auto& w = *static_cast<Wanted*>(const_cast<void*>(context));
        if ((U_MASK(type) & w.types) != 0) mark_range(w.leads, start, limit - 1);
        return true;
      },
      &wanted);
  return wanted.leads;
}

const Leads& hidden_leads() {
  static const Leads leads = leads_of_types(U_MASK(U_FORMAT_CHAR) | U_MASK(U_CONTROL_CHAR));
  return leads;
}

// Marks drawn over or around a character without taking a place of their own: accents, strokes,
// overlays, enclosing circles.
constexpr std::uint32_t drawn_over = U_MASK(U_NON_SPACING_MARK) | U_MASK(U_ENCLOSING_MARK);

bool is_drawn_over(UChar32 c) { return (U_MASK(u_charType(c)) & drawn_over) != 0; }

const Leads& mark_leads() {
  static const Leads leads = leads_of_types(drawn_over);
  return leads;
}

const Leads& white_leads() {
  static const Leads leads = [] {
    Leads out;
    UErrorCode status = U_ZERO_ERROR;
    const USet* white = u_getBinaryPropertySet(UCHAR_WHITE_SPACE, &status);
    if (U_FAILURE(status)) return out.set();  // every character is tested instead
    for (int32_t i = 0; i < uset_getItemCount(white); ++i) {
      UChar32 start = 0, end = 0;
      status = U_ZERO_ERROR;
      if (uset_getItem(white, i, &start, &end, nullptr, 0, &status) == 0) mark_range(out, start, end);
    }
    return out;
  }();
  return leads;
}

// Calls `visit(c, start, end)` for each code point of UTF-8 whose first byte `leads` holds, with
// its byte range.
template <class Visit>
void each_char_led_by(const Leads& leads, std::string_view s, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    if (!leads[bytes[i]]) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
  }
}

// The text without the characters that `leads` may start and `drop` holds; the text itself when
// it has none, else the rest in `storage`.
template <class Drop>
std::string_view without(const Leads& leads, Drop drop, std::string_view s, std::string& storage) {
  std::size_t kept_from = 0;
  bool dropped = false;
  each_char_led_by(leads, s, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (!drop(c)) return;
    storage.append(s.substr(kept_from, start - kept_from));
    kept_from = end;
    dropped = true;
  });
  if (!dropped) return s;
  storage.append(s.substr(kept_from));
  return storage;
}

// The text without its format and control characters other than white space.
std::string_view without_hidden(std::string_view s, std::string& storage) {
  return without(hidden_leads(), [](UChar32 c) { return is_hidden(c); }, s, storage);
}

std::string_view without_marks(std::string_view s, std::string& storage) {
  return without(mark_leads(), [](UChar32 c) { return is_drawn_over(c); }, s, storage);
}

// Each run of white space as one space.
std::string collapse_white(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t kept_from = 0;
  std::size_t run_end = std::string_view::npos;
  each_char_led_by(white_leads(), s, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (!text::is_white_space(static_cast<char32_t>(c))) return;
    out.append(s.substr(kept_from, start - kept_from));
    if (run_end != start) out.push_back(' ');
    run_end = end;
    kept_from = end;
  });
  out.append(s.substr(kept_from));
  return out;
}

}  // namespace

std::optional<std::string> nfkc_casefold(std::string_view utf8_text) {
  UErrorCode status = U_ZERO_ERROR;
  // The instance is ICU's own, made once and shared between threads.
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8_text.size()));
  folding->normalizeUTF8(0, icu::StringPiece(utf8_text.data(), static_cast<int32_t>(utf8_text.size())), sink, nullptr,
                         status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

namespace {

// The reader form with its marks kept.
std::optional<std::string> marked_reader_form(std::string_view utf8_text) {
  std::string storage;
  const std::string_view visible = without_hidden(utf8_text, storage);
  // The folded form of ASCII is its ASCII lower-casing.
  if (text::is_ascii(visible)) return collapse_white(text::ascii_lower(visible));
  const auto folded = nfkc_casefold(visible);
  if (!folded) return std::nullopt;
  return collapse_white(*folded);
}

}  // namespace

std::optional<std::string> reader_form(std::string_view utf8_text, Marks marks) {
  auto forms = reader_forms(utf8_text);
  if (!forms) return std::nullopt;
  if (marks == Marks::kept && forms->with_marks) return std::move(*forms->with_marks);
  return std::move(forms->seen);
}

std::optional<ReaderForms> reader_forms(std::string_view utf8_text) {
  auto marked = marked_reader_form(utf8_text);
  if (!marked) return std::nullopt;
  // Folding has joined each letter and mark that make one letter; the marks left are drawn over
  // letters a reader still reads (a stroke through each letter of a name). The folded form stays
  // folded without them, so only the white space they stood between is joined again.
  std::string storage;
  const std::string_view unmarked = without_marks(*marked, storage);
  if (unmarked.data() == marked->data()) return ReaderForms{.seen = std::move(*marked), .with_marks = std::nullopt};
  return ReaderForms{.seen = collapse_white(unmarked), .with_marks = std::move(*marked)};
}

std::string without_marks(std::string_view utf8_text) {
  std::string storage;
  if (without_marks(utf8_text, storage).data() == utf8_text.data()) return std::string(utf8_text);
  return storage;
}

bool holds_hangul_filler(std::string_view utf8_text) {
  return std::ranges::any_of(hangul_fillers, [&](std::string_view filler) {
    return utf8_text.find(filler) != std::string_view::npos;
  });
}

std::string fillers_as_blanks(std::string_view utf8_text) {
  std::string out;
  out.reserve(utf8_text.size());
  // No filler starts inside another character, so the text may be stepped over byte by byte.
  for (std::size_t i = 0; i < utf8_text.size();) {
    const std::string_view filler = utf8_text.substr(i, 3);
    if (std::ranges::find(hangul_fillers, filler) != hangul_fillers.end()) {
      out.push_back(' ');
      i += filler.size();
    } else {
      out.push_back(utf8_text[i++]);
    }
  }
  return out;
}

bool holds_kept_format_char(std::string_view utf8_text) {
  bool found = false;
  each_char_led_by(hidden_leads(), utf8_text, [&](UChar32 c, std::size_t, std::size_t) {
    found = found || (u_charType(c) == U_FORMAT_CHAR && !u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT));
  });
  return found;
}

}  // namespace learn
