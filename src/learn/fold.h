#pragma once

// The NFKC_Casefold form of a text, in which compatibility forms (fullwidth letters, ligatures)
// are their plain letters, a letter and its combining mark are one character, case is folded and
// default-ignorable characters (the zero-width space and joiner, the soft hyphen) are gone: two
// texts a reader sees as the same word have the same folded form.

#include <optional>
#include <string>
#include <string_view>

namespace learn {

// The folded form of valid UTF-8; none only when the Unicode data cannot be loaded.
std::optional<std::string> nfkc_casefold(std::string_view utf8_text);

// Whether the marks that folding leaves (non-spacing and enclosing marks, Mn and Me: strokes and
// overlays drawn over letters, accents without a composed letter) are removed or kept.
enum class Marks { removed, kept };

// What a reader sees of valid UTF-8, in the form the scrub searches: format and control
// characters (general categories Cf and Cc) removed except white space, then the folded form
// (which deletes the Hangul fillers), then (unless kept) the marks left in it removed, a reader
// reading the letters under them (an accent that the folded form has joined with its letter
// stays), then each run of white space (Unicode White_Space, line breaks and tabs included) as
// one space. With the marks kept, a mark parts words as in the folded form.
// None only when the Unicode data cannot be loaded.
std::optional<std::string> reader_form(std::string_view utf8_text, Marks marks = Marks::removed);

// Whether valid UTF-8 holds a Hangul filler (U+115F, U+1160, U+3164, U+FFA0), and the text with
// each as a space. They are letters that show as blanks: deleted by folding, a name with one
// inside it reads as the name; as blanks, a name beside one stands as a word of its own.
bool holds_hangul_filler(std::string_view utf8_text);
std::string fillers_as_blanks(std::string_view utf8_text);

// Valid UTF-8 without its non-spacing and enclosing marks (Mn and Me), as the reader form
// removes them from a folded text.
std::string without_marks(std::string_view utf8_text);

// Both reader forms of valid UTF-8, folded once: the one a reader sees, its marks removed, and,
// only when marks were left to remove, the one with them kept.
struct ReaderForms {
  std::string seen;
  std::optional<std::string> with_marks;
};
std::optional<ReaderForms> reader_forms(std::string_view utf8_text);

// Whether the text holds a format character that the folded form keeps (U+0600 ARABIC NUMBER
// SIGN, say): the reader form removes it, where the folded form parts words there.
bool holds_kept_format_char(std::string_view utf8_text);

}  // namespace learn
