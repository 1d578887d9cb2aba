#pragma once

// The data-only reader of the game's SavedVariables files (Lua table syntax, never run), and the
// read-only operations on what it gives.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fsx/fsx.h"
#include "sv/value.h"
#include "util/error.h"

namespace sv {

// A parse failure: one of the fixed messages of sv/messages.h and the byte offset into the text.
struct SvError {
  std::string message;
  std::size_t offset = 0;
  friend bool operator==(const SvError&, const SvError&) = default;
};

// Parses a whole file's bytes, read as text with each maximal ill-formed UTF-8 subsequence as one
// U+FFFD (only strings holding such bytes are converted, so they cost no more than their own
// size). The document keeps the bytes, so pass them by move when done with them. Accepts nil,
// booleans, numbers, quoted and long strings and tables; refuses everything else. An error's
// offset is into the bytes.
std::expected<SvDocument, SvError> parse_saved_variables(std::string text);

// How much work a parse did beyond reading the text once: table entries looked at or moved while
// storing keys and indexing tables. It stays proportional to the text whatever keys it holds.
struct SvParseWork {
  std::size_t key_probes = 0;
};
std::expected<SvDocument, SvError> parse_saved_variables(std::string text, SvParseWork& work);

// The largest SavedVariables file read. The game's own files stay far below it.
inline constexpr std::uint64_t max_saved_variables_bytes = std::uint64_t(1) << 30;

// The whole file's bytes, unchanged, for parse_saved_variables. Only a regular file of at most
// max_saved_variables_bytes is read (a FIFO would block, a device never end); with
// `Links::refuse`, never through a link. Fails with the system's error and the path.
std::expected<std::string, Error> read_saved_variables(const std::filesystem::path& file,
                                                       fsx::Links links = fsx::Links::follow);

// A number's plain decimal text: shortest round-trip digits, never an exponent, no point for an
// integral value, "-" for negatives including -0; "NaN", "inf", "-inf".
std::string sv_number_text(double d);

// The value of the first entry whose key is the Name `name`, or null.
const SvValue* sv_get(const SvTable& table, std::string_view name);

// A Number that is integral, finite and below 9e15 in magnitude; or a String that is, trimmed of
// white space, an optional sign and ASCII digits within the signed 64-bit range.
std::optional<std::int64_t> sv_as_int(const SvValue& value);

// An Int key in decimal; a Name's or a Text's text unchanged (a number's plain decimal text for
// a Text key that a number gave).
std::string sv_key_text(const SvKey& key);

// The values under Int 1, 2, 3 ... up to the first missing index.
std::vector<const SvValue*> sv_array_part(const SvTable& table);

// sv_get's value as text: a Number's plain decimal text or a String's text; none otherwise.
std::optional<std::string> sv_text(const SvTable& table, std::string_view name);

// The value as free-form JSON: numbers as floats (NaN and infinities as null), a table as an
// array when its list part holds every entry (and is not empty), else an object keyed by
// sv_key_text, a later entry winning on equal key texts.
nlohmann::json sv_to_json(const SvValue& value);

}  // namespace sv
