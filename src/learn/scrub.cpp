#include "learn/scrub.h"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "learn/fold.h"
#include "util/text.h"
#include "util/utf8.h"

namespace learn {

namespace {

// Markers of chat links to players, channels and communities, of contact handles and of web
// addresses. The eighth is the game service's web domain.
constexpr std::array<std::string_view, 11> dropped_fragments = {
    "|k",       "|hplayer", "|hbnplayer", "|hchannel", "|hclubticket", "|hcommunity",
    "battletag", "battle.net", "http://", "https://", "www.",
};

// RE2 runs in time linear in the text; these are compiled once and shared between threads.
// Letters and digits of any script, and the fullwidth at sign beside the plain one: an address
// such as jöhn@exämple.com is as personal as an ASCII one.
const RE2& email_pattern() {
  static const RE2 re(R"([\p{L}\p{N}._%+-]+[@\x{FF20}][\p{L}\p{N}.-]+\.\p{L}{2,})");
  return re;
}
constexpr std::string_view fullwidth_at = "\uFF20";
// Colour starts and ends, whole texture and atlas codes.
const RE2& code_pattern() {
  static const RE2 re(R"(\|c[0-9A-Fa-f]{8}|\|r|\|T[^|]*\|t|\|A[^|]*\|a)");
  return re;
}
// A hyperlink: its bracketed text stays.
const RE2& link_pattern() {
  static const RE2 re(R"(\|H[^|]*\|h(\[[^\]]*\])\|h)");
  return re;
}

// glibc's memmem is many times faster than a first-byte scan when the first byte is common, and
// the scrub searches every text for dozens of names and markers.
std::size_t find_from(std::string_view hay, std::string_view needle, std::size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
}

std::string lower_case(std::string_view text) {
  // For ASCII the full mapping is the ASCII one, and most shared texts are ASCII.
  return text::is_ascii(text) ? text::ascii_lower(text) : text::unicode_lower(text);
}

// A text's lower-cased copy with the set of its byte pairs (hashed), so that the search for a
// name or marker whose pairs are not all present is skipped: most texts hold none of them.
class Lowered {
 public:
  explicit Lowered(std::string_view text) { reset(lower_case(text)); }
  // A text that is already in the form searched, such as a folded one.
  static Lowered as_is(std::string text) {
    Lowered out;
    out.reset(std::move(text));
    return out;
  }
  void reset(std::string lower) {
    text_ = std::move(lower);
    pairs_.reset();
    for (std::size_t i = 1; i < text_.size(); ++i) pairs_.set(pair_hash(text_[i - 1], text_[i]));
  }
  const std::string& text() const { return text_; }
  bool may_hold(std::string_view needle) const {
    for (std::size_t i = 1; i < needle.size(); ++i) {
      if (!pairs_.test(pair_hash(needle[i - 1], needle[i]))) return false;
    }
    return true;
  }
  bool holds(std::string_view needle) const {
    return may_hold(needle) && find_from(text_, needle, 0) != std::string_view::npos;
  }

 private:
  Lowered() = default;
  static std::size_t pair_hash(char a, char b) {
    return (static_cast<unsigned char>(a) * 67u + static_cast<unsigned char>(b)) % 4096u;
  }
  std::string text_;
  std::bitset<4096> pairs_;
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A regular-expression word character in the Unicode sense: letters, marks, decimal digits,
// connector punctuation (the underscore among them) and the two join controls.
bool is_word_char(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
      return true;
    default:
      return c == 0x200C || c == 0x200D;
  }
}

// The own-name word rule, unlike the tag rule: a letter or any kind of number joins a word; an
// underscore or punctuation does not.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

UChar32 char_before(std::string_view s, std::size_t at) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_PREV(bytes, 0, i, c);
  return c;
}

UChar32 char_at(std::string_view s, std::size_t at, std::size_t* next = nullptr) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  auto i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(s.size()), c);
  if (next) *next = static_cast<std::size_t>(i);
  return c;
}

// A word, "#" and 3 to 6 decimal digits that end a word: a BattleTag-like handle. Coded by hand
// because RE2's \w and \b know ASCII only.
bool has_tag(std::string_view s) {
  for (std::size_t hash = s.find('#'); hash != std::string_view::npos; hash = s.find('#', hash + 1)) {
    if (hash == 0 || !is_word_char(char_before(s, hash))) continue;
    std::size_t at = hash + 1;
    std::size_t digits = 0;
    bool word_follows = false;
    while (at < s.size()) {
      std::size_t next = at;
      const UChar32 c = char_at(s, at, &next);
      if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) {
        word_follows = is_word_char(c);
        break;
      }
      ++digits;
      at = next;
    }
    if (digits >= 3 && digits <= 6 && !word_follows) return true;
  }
  return false;
}

// Every character below U+0020 but the line feed, and U+007F to U+009F. The text is valid UTF-8,
// so these are single bytes, or 0xC2 followed by 0x80 to 0x9F.
bool has_controls(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Removes the characters `has_controls` looks for. Compacts in place.
void drop_controls(std::string& s) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) continue;
    if (byte == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    s[kept++] = s[i];
  }
  s.resize(kept);
}

// Each run of spaces and tabs becomes one space. Compacts in place.
void collapse_blanks(std::string& s) {
  std::size_t kept = 0;
  bool in_run = false;
  for (char ch : s) {
    const bool blank = ch == ' ' || ch == '\t';
    if (blank && in_run) continue;
    in_run = blank;
    s[kept++] = blank ? ' ' : ch;
  }
  s.resize(kept);
}

// contains_word on a text whose lower-cased copy is already at hand.
WordMatch find_word(std::string_view text, const Lowered& lowered, std::string_view name) {
  if (name.empty() || !lowered.may_hold(name)) return {};
  const std::string_view lower = lowered.text();
  if (lower.size() != text.size()) {
    return find_from(lower, name, 0) == std::string_view::npos ? WordMatch{}
                                                               : WordMatch{WordMatch::Kind::without_range};
  }
  for (std::size_t start = find_from(lower, name, 0); start != std::string_view::npos;) {
    const std::size_t end = start + name.size();
    const bool open_before = start == 0 || !is_alphanumeric(char_before(lower, start));
    const bool open_after = end == lower.size() || !is_alphanumeric(char_at(lower, end));
    if (open_before && open_after) return {WordMatch::Kind::at, start, end};
    std::size_t next = start;
    char_at(lower, start, &next);
    start = find_from(lower, name, next);
  }
  return {};
}

bool holds_own_name(std::string_view text, const Lowered& lower, const std::set<std::string>& names) {
  for (const auto& name : names) {
    if (find_word(text, lower, name).kind != WordMatch::Kind::not_found) return true;
  }
  return false;
}

// An own name in its folded form; an ASCII name is its own.
std::string folded_name(std::string_view name) {
  if (text::is_ascii(name)) return std::string(name);
  return nfkc_casefold(name).value_or(std::string(name));
}

// The same without the marks a reader reads through, as the reader form has it.
std::string unmarked_folded_name(std::string_view name) {
  if (text::is_ascii(name)) return std::string(name);
  return without_marks(folded_name(name));
}

// Whether `found` holds for an own name as a reader may see it: as it is, and, when it holds a
// Hangul filler, with each filler as a blank. (A filler at either end needs no blank: the name
// without it is found wherever the name with a blank there is.)
template <class Found>
bool any_spelling(const std::string& name, Found found) {
  return found(std::string_view(name)) || (holds_hangul_filler(name) && found(fillers_as_blanks(name)));
}

// The capital sigma is the one letter the root locale lower-cases by its neighbours, so a text
// holding it is lower-cased afresh after a replacement rather than patched.
constexpr std::string_view capital_sigma = "\xCE\xA3";

}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char byte : text) n += is_continuation(byte) ? 0 : 1;
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::set<std::string> own_name_set(std::span<const std::string> names) {
  std::set<std::string> out;
  for (const auto& name : names) {
    std::string lower = text::unicode_lower(text::trim_white(name));
    if (count_chars(lower) >= 2) out.insert(std::move(lower));
  }
  return out;
}

namespace {

struct Scrubbed {
  // The scrubbed text when the scrub changed it. Otherwise it is the input itself, which is not
  // copied: a text can be very long, and most need no change.
  std::optional<std::string> changed;
  std::string_view input;
  // The lower-cased copy made for the marker test of a short text the scrub left as it was, so
  // that the own-name search need not lower-case the same text again.
  std::optional<Lowered> lower;

  std::string_view text() const { return changed ? std::string_view(*changed) : input; }
};

bool holds_fragment(const Lowered& lower) {
  return std::ranges::any_of(dropped_fragments, [&](std::string_view fragment) { return lower.holds(fragment); });
}

constexpr std::size_t longest_fragment = [] {
  std::size_t longest = 0;
  for (std::string_view fragment : dropped_fragments) longest = std::max(longest, fragment.size());
  return longest;
}();

// Whether the lower-cased text holds a dropped fragment. A text longer than a piece is lower-cased
// piece by piece, each piece ending on a character boundary and searched behind the end of the
// one before it, so that a fragment across two pieces is seen and no lower-cased copy of a long
// text is held whole. (Only the final sigma lower-cases by its neighbours, and no fragment holds
// it.) The copy of a shorter text is kept in `whole`, when asked for, for the own-name search.
bool lowered_holds_fragment(std::string_view text, std::optional<Lowered>* whole) {
  if (text.size() <= lowered_piece_bytes) {
    Lowered lower(text);
    const bool found = holds_fragment(lower);
    if (whole) whole->emplace(std::move(lower));
    return found;
  }
  std::string carried;  // the end of the pieces so far, a byte shorter than the longest fragment
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.size(), at + lowered_piece_bytes);
    while (end < text.size() && is_continuation(text[end])) ++end;
    std::string piece = std::move(carried);
    piece += lower_case(text.substr(at, end - at));
    const Lowered lower = Lowered::as_is(std::move(piece));
    if (holds_fragment(lower)) return true;
    const std::string_view seen = lower.text();
    carried = seen.substr(seen.size() - std::min(seen.size(), longest_fragment - 1));
    at = end;
  }
  return false;
}

// The embedding, override and isolate controls, U+202A to U+202E and U+2066 to U+2069: a reader
// sees what stands between them in another order than it is stored in, so that no search of the
// stored text tells what is shown ("moc.elpmaxe@nhoj" reversed reads as an address). Their UTF-8
// forms are E2 80 AA to E2 80 AE and E2 81 A6 to E2 81 A9.
bool holds_reordering_control(std::string_view s) {
  for (std::size_t i = s.find('\xE2'); i != std::string_view::npos && i + 2 < s.size(); i = s.find('\xE2', i + 1)) {
    const auto second = static_cast<unsigned char>(s[i + 1]);
    const auto third = static_cast<unsigned char>(s[i + 2]);
    if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
      return true;
    }
  }
  return false;
}

// An e-mail address, a name#number tag, or a control that reorders what a reader sees: the
// markers that are searched in the text itself.
bool holds_other_marker(std::string_view text) {
  if (holds_reordering_control(text)) return true;
  // The patterns cannot match without their first character; most texts skip them.
  const bool has_at = text.find('@') != std::string_view::npos || text.find(fullwidth_at) != std::string_view::npos;
  if (has_at && RE2::PartialMatch(text, email_pattern())) return true;
  return has_tag(text);
}

// A contact or link marker, an e-mail address, a name#number tag, or a control that reorders
// what a reader sees, in a text whose lower-cased copy is at hand.
bool holds_marker(std::string_view text, const Lowered& lower) {
  return holds_fragment(lower) || holds_other_marker(text);
}

// The same in a text of any length, keeping the lower-cased copy of a short one in `whole` when
// asked for.
bool holds_marker(std::string_view text, std::optional<Lowered>* whole = nullptr) {
  return lowered_holds_fragment(text, whole) || holds_other_marker(text);
}

// Whether the steps after the marker test leave a text as it is: it holds no code or link, no
// control character, no white space at either end and no run of spaces.
bool left_as_is(std::string_view s) {
  return !s.empty() && s.find('|') == std::string_view::npos && !has_controls(s) &&
         text::trim_white(s).size() == s.size() && s.find("  ") == std::string_view::npos;
}

void trim_white_in_place(std::string& s) {
  const std::string_view kept = text::trim_white(s);
  const auto start = static_cast<std::size_t>(kept.data() - s.data());
  s.erase(start + kept.size());
  s.erase(0, start);
}

// Whether a name is its own reader form: printable ASCII without capitals or a run of blanks, as
// nearly every name is.
bool is_reader_form(std::string_view name) {
  unsigned char previous = 0;
  for (char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F || (byte >= 'A' && byte <= 'Z') || (byte == ' ' && previous == ' ')) return false;
    previous = byte;
  }
  return true;
}

bool holds_word(const Lowered& form, std::string_view name) {
  return count_chars(name) >= 2 && find_word(form.text(), form, name).kind != WordMatch::Kind::not_found;
}

// Whether a reader sees a marker or an own name (as a whole word) in a form of a scrubbed text.
// A format character (a zero-width space or joiner, a soft hyphen), a fullwidth form, a letter
// written with a combining mark, a stroke drawn through each letter or white space other than one
// plain space hides either from the searches in the text and its lower-cased copy, not from a
// reader, so the text's reader form is searched too. Names whose reader form has fewer than 2
// characters are left out, as such names are from the own names themselves. `lower` is the
// lower-cased copy of this very text in which every own name was looked for already, or null.
bool reader_sees_in(std::string_view text, const Lowered* lower, const OwnNames& own) {
  // An ASCII text out of the scrub holds no control character but the line feed and no run of
  // blanks, so its reader form is its lower-cased copy with each line break (and the blanks beside
  // it) as one blank. Every name was looked for in that copy already; only names whose reader form
  // is another text are looked for again, and, in a text of several lines, names of several words.
  const bool ascii = text::is_ascii(text);
  const bool searched = lower != nullptr && ascii;
  const bool one_line = text.find('\n') == std::string_view::npos;
  // The reader form, and, when marks are left in the folded text, the same with them kept: a mark
  // parts words where its removal joins them (a name with an accent over its last letter, then
  // more letters), so both are searched.
  std::optional<Lowered> reader_text;
  std::optional<Lowered> marked_text;
  if (!searched || !one_line) {
    auto forms = reader_forms(text);
    if (!forms) return true;  // without the Unicode data nothing can be told apart: share nothing
    reader_text = Lowered::as_is(std::move(forms->seen));
    if (forms->with_marks) marked_text = Lowered::as_is(std::move(*forms->with_marks));
  }
  // Whether a reader sees a marker or an own name in a form of the text, names taken in the same
  // form.
  const auto sees = [&](const Lowered& seen, Marks marks) {
    if (holds_marker(seen.text(), seen)) return true;
    for (const auto* names : {&own.character_names, &own.account_names}) {
      for (const auto& name : *names) {
        if (is_reader_form(name)) {
          if (searched && (one_line || name.find(' ') == std::string::npos)) continue;
          if (holds_word(seen, name)) return true;
          continue;
        }
        if (any_spelling(name, [&](std::string_view spelling) {
              return holds_word(seen, reader_form(spelling, marks).value_or(std::string(spelling)));
            })) {
          return true;
        }
      }
    }
    return false;
  };
  if (sees(reader_text ? *reader_text : *lower, Marks::removed)) return true;
  if (marked_text && sees(*marked_text, Marks::kept)) return true;
  // A format character that folding keeps parts words where the reader form joins them, so such
  // a text is searched in its folded form as well, and with the marks gone, as a reader sees it.
  if (ascii || !holds_kept_format_char(text)) return false;
  auto folded_text = nfkc_casefold(text);
  if (!folded_text) return true;
  const Lowered unmarked = Lowered::as_is(without_marks(*folded_text));
  const Lowered folded = Lowered::as_is(std::move(*folded_text));
  for (const auto* names : {&own.character_names, &own.account_names}) {
    for (const auto& name : *names) {
      if (any_spelling(name, [&](std::string_view spelling) {
            return holds_word(folded, folded_name(spelling)) || holds_word(unmarked, unmarked_folded_name(spelling));
          })) {
        return true;
      }
    }
  }
  return false;
}

// The same for the text as a reader sees it. The Hangul fillers are letters that show as blanks,
// and folding deletes them: the forms with them removed find a name with a filler inside it, and
// a text holding one is searched again with each as a blank, which finds a name beside one.
bool reader_sees_marker_or_own_name(std::string_view text, const Lowered& lower, const OwnNames& own) {
  if (reader_sees_in(text, &lower, own)) return true;
  return holds_hangul_filler(text) && reader_sees_in(fillers_as_blanks(text), nullptr, own);
}

std::optional<Scrubbed> scrub(std::string_view input) {
  // Texts from the game are valid UTF-8 already; anything else is made so, so that every step
  // below sees whole characters.
  std::optional<std::string> owned;
  if (!utf8::is_valid(input)) {
    owned = utf8::lossy(input);
    input = *owned;
  }
  std::optional<Lowered> lower;
  if (holds_marker(input, &lower)) return std::nullopt;
  if (left_as_is(input)) {
    if (owned) return Scrubbed{.changed = std::move(owned), .lower = std::move(lower)};
    return Scrubbed{.input = input, .lower = std::move(lower)};
  }

  std::string s(input);
  const bool has_bar = s.find('|') != std::string::npos;
  const int codes = has_bar ? RE2::GlobalReplace(&s, code_pattern(), "") : 0;
  // A code or a control character inside a marker hides it from the test above ("ht|rtp://",
  // "john\x01@"), so the text is tested again with both gone, before links give way to their
  // bracketed text.
  const bool controls = has_controls(s);
  if (codes > 0 || controls) {
    std::string joined;
    if (controls) {
      joined = s;
      drop_controls(joined);
    }
    if (holds_marker(controls ? joined : s)) return std::nullopt;
  }
  if (has_bar) {
    RE2::GlobalReplace(&s, link_pattern(), R"(\1)");
    if (s.find('|') != std::string::npos) return std::nullopt;
  }
  drop_controls(s);
  trim_white_in_place(s);
  collapse_blanks(s);
  if (s.empty()) return std::nullopt;
  return Scrubbed{.changed = std::move(s)};
}

}  // namespace

std::optional<std::string> scrub_text(std::string_view input) {
  auto s = scrub(input);
  if (!s) return std::nullopt;
  if (s->changed) return std::move(*s->changed);
  return std::string(s->input);
}

WordMatch contains_word(std::string_view text, std::string_view name) {
  return find_word(text, Lowered(text), name);
}

std::optional<std::string> clean_name(const OwnNames& own, std::string_view text) {
  auto scrubbed = scrub(text);
  if (!scrubbed) return std::nullopt;
  const std::string_view s = scrubbed->text();
  if (count_chars(s) > name_max_chars || s.find('\n') != std::string_view::npos) return std::nullopt;
  const Lowered lower = scrubbed->lower ? std::move(*scrubbed->lower) : Lowered(s);
  if (holds_own_name(s, lower, own.character_names) || holds_own_name(s, lower, own.account_names)) {
    return std::nullopt;
  }
  if (reader_sees_marker_or_own_name(s, lower, own)) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> clean_text(const OwnNames& own, std::string_view text) {
  auto scrubbed = scrub(text);
  if (!scrubbed) return std::nullopt;
  // Only the part that is kept is copied.
  const std::string_view whole = scrubbed->text();
  std::string s(first_chars(whole, text_max_chars));
  const bool cut = s.size() < whole.size();
  Lowered lower = scrubbed->lower && !cut ? std::move(*scrubbed->lower) : Lowered(s);
  if (holds_own_name(s, lower, own.account_names)) return std::nullopt;
  bool changed = false;
  const bool relower = s.find(capital_sigma) != std::string::npos;
  for (const auto& name : own.character_names) {
    for (int replaced = 0;;) {
      const WordMatch m = find_word(s, lower, name);
      if (m.kind == WordMatch::Kind::not_found) break;
      if (m.kind == WordMatch::Kind::without_range) return std::nullopt;
      // The range was found in the lower-cased copy. Lower-casing can move characters while
      // keeping the length, so the range must also be the name in the text itself; otherwise
      // cutting there would split characters or leave the name in place.
      const bool on_boundaries =
          (m.start == s.size() || !is_continuation(s[m.start])) && (m.end == s.size() || !is_continuation(s[m.end]));
      if (!on_boundaries || text::unicode_lower(std::string_view(s).substr(m.start, m.end - m.start)) != name) {
        return std::nullopt;
      }
      s.replace(m.start, m.end - m.start, character_token);
      if (++replaced > max_replacements) return std::nullopt;
      changed = true;
      if (relower) {
        lower.reset(text::unicode_lower(s));
      } else {
        std::string patched = lower.text();
        patched.replace(m.start, m.end - m.start, "$n");
        lower.reset(std::move(patched));
      }
    }
  }
  // A folder name may itself hold "$N", so a replacement can complete a name that was looked for
  // earlier; the text is shared only when no own name is left at all.
  if (changed && (holds_own_name(s, lower, own.account_names) || holds_own_name(s, lower, own.character_names))) {
    return std::nullopt;
  }
  // A name that only a reader sees cannot be replaced in place: the text is not shared. Character
  // names the text merely mentions are "$N" by now and pass.
  if (reader_sees_marker_or_own_name(s, lower, own)) return std::nullopt;
  return s;
}

bool is_own_name(const OwnNames& own, std::string_view text) {
  const std::string lower = text::unicode_lower(text);
  if (own.character_names.contains(lower) || own.account_names.contains(lower)) return true;
  const auto folded = nfkc_casefold(text);
  if (!folded) return true;  // cannot be told apart: taken for an own name
  for (const auto* names : {&own.character_names, &own.account_names}) {
    for (const auto& name : *names) {
      const std::string wanted = folded_name(name);
      if (count_chars(wanted) >= 2 && wanted == *folded) return true;
    }
  }
  return false;
}

}  // namespace learn
