#pragma once

// The fixed messages of a SavedVariables parse failure.

namespace sv::msg {

inline constexpr char name_expected[] = "name expected";
inline constexpr char equals_expected[] = "= expected";
inline constexpr char value_expected[] = "value expected";
inline constexpr char nested_too_deep[] = "nested too deep";
inline constexpr char unfinished_string[] = "unfinished string";
inline constexpr char newline_in_string[] = "newline in string";
inline constexpr char bad_escape[] = "bad escape";
inline constexpr char unknown_escape[] = "unknown escape";
inline constexpr char escape_too_large[] = "escape too large";
inline constexpr char unexpected_bracket[] = "unexpected [";
inline constexpr char unfinished_long_string[] = "unfinished long string";
inline constexpr char unfinished_table[] = "unfinished table";
inline constexpr char separator_expected[] = ", or } expected";
inline constexpr char bracket_expected[] = "] expected";
inline constexpr char bad_key[] = "bad key";
inline constexpr char only_data[] = "only data is allowed";
inline constexpr char bad_number[] = "bad number";
inline constexpr char bad_hex[] = "bad hex";

}  // namespace sv::msg

namespace sv::msg {

// A file that cannot be read: the system's message and the path.
inline constexpr char read_failed[] = "{} ({})";

}  // namespace sv::msg
