#pragma once

// The privacy scrub every shared text passes before it may leave this PC: texts with contact or
// link markers, e-mail addresses, name#number tags or controls that show the characters in
// another order than they are stored in (embeddings, overrides, isolates) are dropped, the game's
// colour, texture and atlas codes are stripped, hyperlinks keep only their bracketed text, and
// this PC's own account, realm and character names are refused (or, in longer texts, character
// names become "$N").
// A refusal is an empty optional; nothing here fails or reports.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace learn {

// This PC's own names, white space trimmed and lower-cased with the full Unicode mapping, at
// least 2 characters each; each set iterates in ascending byte order.
struct OwnNames {
  std::set<std::string> character_names;
  std::set<std::string> account_names;  // account folders and realm folders
};

// The token a character name is replaced with in longer texts.
inline constexpr char character_token[] = "$N";
inline constexpr std::size_t name_max_chars = 80;
inline constexpr std::size_t text_max_chars = 1500;
// More replacements of one character name than this drop the text.
inline constexpr int max_replacements = 50;
// A text longer than this many bytes is lower-cased piece by piece for the marker test, so that
// the scrub of a long text holds no lower-cased copy of it whole.
inline constexpr std::size_t lowered_piece_bytes = 64 * 1024;

// Folder names as own names: trimmed, lower-cased, shorter than 2 characters left out, equal
// names once.
std::set<std::string> own_name_set(std::span<const std::string> names);

std::optional<std::string> scrub_text(std::string_view text);

// Where a name stands as a whole word in the lower-cased text. When lower-casing changes the
// text's length in bytes, no position can be trusted and only plain containment is reported.
struct WordMatch {
  enum class Kind { not_found, at, without_range };
  Kind kind = Kind::not_found;
  std::size_t start = 0;  // byte range in the lower-cased text, for `at`
  std::size_t end = 0;
};
WordMatch contains_word(std::string_view text, std::string_view name);

// Short names and titles: one line of at most 80 characters holding no own name, neither in the
// lower-cased text nor in what a reader sees of it (its reader form, see fold.h), and no marker
// in the reader form either.
std::optional<std::string> clean_name(const OwnNames& own, std::string_view text);

// Longer texts: cut to 1500 characters, no account or realm name, each character name as "$N".
// A name that only the reader form of the result shows drops the text, as does a marker there.
std::optional<std::string> clean_text(const OwnNames& own, std::string_view text);

// Whether a whole text is one of the own names, letter case ignored, also when both are compared
// in their folded form (fullwidth letters, zero-width characters and combining marks set aside).
bool is_own_name(const OwnNames& own, std::string_view text);

// Counting and cutting by Unicode scalar values of valid UTF-8.
std::size_t count_chars(std::string_view text);
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace learn
