#pragma once

// Every sentence of the strict JSON reader. They follow the wording of common JSON readers, so a
// document's fault reads the same whichever program reported it.
namespace json::msg {

// The text as a whole.
inline constexpr char not_utf8[] = "the text is not valid UTF-8";
inline constexpr char trailing_characters[] = "trailing characters";
inline constexpr char recursion_limit[] = "recursion limit exceeded";

// Syntax.
inline constexpr char eof_value[] = "EOF while parsing a value";
inline constexpr char eof_list[] = "EOF while parsing a list";
inline constexpr char eof_object[] = "EOF while parsing an object";
inline constexpr char eof_string[] = "EOF while parsing a string";
inline constexpr char trailing_comma[] = "trailing comma";
inline constexpr char expected_comma_or_bracket[] = "expected `,` or `]`";
inline constexpr char expected_comma_or_brace[] = "expected `,` or `}`";
inline constexpr char key_not_string[] = "key must be a string";
inline constexpr char expected_colon[] = "expected `:`";
inline constexpr char expected_value[] = "expected value";
inline constexpr char invalid_number[] = "invalid number";
inline constexpr char invalid_escape[] = "invalid escape";
inline constexpr char control_in_string[] = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr char lone_surrogate[] = "lone leading surrogate in hex escape";
inline constexpr char hex_escape_end[] = "unexpected end of hex escape";

// Shape; the last {} is where: " at line {} column {}".
inline constexpr char at_position[] = " at line {} column {}";
inline constexpr char invalid_type[] = "invalid type: {}, expected {}{}";
inline constexpr char invalid_integer[] = "invalid value: integer `{}`, expected {}{}";
inline constexpr char invalid_length[] = "invalid length {}, expected {} with {} elements{}";
inline constexpr char duplicate_field[] = "duplicate field `{}`{}";
inline constexpr char missing_field[] = "missing field `{}`{}";

// How a value found, and a value expected, are named in the shape sentences.
inline constexpr char kind_null[] = "null";
inline constexpr char kind_true[] = "boolean `true`";
inline constexpr char kind_false[] = "boolean `false`";
inline constexpr char kind_number[] = "{} `{}`";
inline constexpr char kind_integer[] = "integer";
inline constexpr char kind_fraction[] = "floating point";
inline constexpr char kind_string[] = "string \"{}\"";
inline constexpr char kind_array[] = "sequence";
inline constexpr char kind_object[] = "map";
inline constexpr char kind_any[] = "value";
inline constexpr char expected_u64[] = "u64";
inline constexpr char expected_u32[] = "u32";
inline constexpr char expected_string[] = "a string";
inline constexpr char expected_boolean[] = "a boolean";
inline constexpr char expected_sequence[] = "a sequence";

}  // namespace json::msg
