#pragma once

// A strict JSON reader for the documents the program reads itself (settings, manifests,
// journals, records, command arguments). Unlike a general-purpose library it keeps what the
// record readers must judge: members in document order with duplicates, whether a number was
// written as an integer, the number's own text, and the line and column of every value.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace json {

enum class Kind { null, boolean, number, string, array, object };

// 1-based line and column of the first character of a value (columns count bytes).
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
};

struct Member;

struct Value {
  Kind kind = Kind::null;
  Position at;
  bool boolean = false;
  // A string's decoded contents, or a number's token exactly as written.
  std::string text;
  // For numbers: written without a fraction or an exponent.
  bool integer = false;
  std::vector<Value> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Position at;
  Value value;
};

// Reads exactly one JSON value. Only space, tab, line feed and carriage return are white space
// (a byte-order mark is not); nothing but white space may follow the value; the text must be
// UTF-8. Errors read like "expected value at line 1 column 5".
std::expected<Value, Error> parse(std::string_view text);

// " at line L column C", for error texts about a value.
std::string where(const Position& at);

// A number's or string's text as an error text quotes it: whole up to `max_quoted_characters`
// characters, else its first ones followed by "…", so that a crafted document cannot make its
// error text as long as itself.
inline constexpr std::size_t max_quoted_characters = 100;
std::string quoted_part(std::string_view text);

// How a value is named in an error: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map" (texts through `quoted_part`).
std::string describe(const Value& v);

// "invalid type: <describe(v)>, expected <expected> at line L column C".
Error type_error(const Value& v, std::string_view expected);

// Typed views of a value. Each gives nothing when the value is of another kind or out of range.
// Integers must have been written without a fraction or an exponent.
std::optional<std::uint64_t> as_u64(const Value& v);
std::optional<std::int64_t> as_i64(const Value& v);
std::optional<double> as_double(const Value& v);
const std::string* as_string(const Value& v);
std::optional<bool> as_bool(const Value& v);

// The first member with this key, or null.
const Value* find(const Value& object, std::string_view key);

// Strict typed readers: the value or the type error naming what was expected.
std::expected<std::uint64_t, Error> read_u64(const Value& v);
std::expected<std::uint32_t, Error> read_u32(const Value& v);
std::expected<std::string, Error> read_string(const Value& v);
std::expected<bool, Error> read_bool(const Value& v);
// Null gives nothing; anything else goes through the given reader.
std::expected<std::optional<std::string>, Error> read_opt_string(const Value& v);
std::expected<std::optional<bool>, Error> read_opt_bool(const Value& v);
std::expected<std::optional<std::uint32_t>, Error> read_opt_u32(const Value& v);
std::expected<std::optional<std::uint64_t>, Error> read_opt_u64(const Value& v);
std::expected<std::vector<std::string>, Error> read_string_list(const Value& v);

// Record reading over a field table. A record may be written as an object (known keys matched
// exactly, unknown keys skipped) or as an array of its fields' values in table order.
enum class Presence { required, optional };
enum class Duplicates { refuse, last_wins };

struct Field {
  std::string_view key;
  Presence presence;
  // Stores the value into the record under construction, or says why it cannot.
  std::function<std::expected<void, Error>(const Value&)> read;
};

// Field readers for field tables. The first stores what a typed reader gives into `slot`, or
// passes its error on; the others do so with the strict reader of the slot's type (read_string,
// read_bool, read_u64, read_opt_string, read_string_list).
using FieldReader = std::function<std::expected<void, Error>(const Value&)>;
template <class T, class Reader>
FieldReader into(T& slot, Reader reader) {
  return [&slot, reader](const Value& v) -> std::expected<void, Error> {
    auto r = reader(v);
    if (!r) return std::unexpected(r.error());
    slot = std::move(*r);
    return {};
  };
}
FieldReader into(std::string& slot);
FieldReader into(bool& slot);
FieldReader into(std::uint64_t& slot);
FieldReader into(std::optional<std::string>& slot);
FieldReader into(std::vector<std::string>& slot);

// Reads `v` as the record `what` (used in error texts, e.g. "struct Settings").
// Missing optional fields are left to the caller's defaults; a missing required one is
// "missing field `key`"; a repeated known key is "duplicate field `key`" under Duplicates::refuse.
std::expected<void, Error> read_record(const Value& v, std::span<const Field> fields, Duplicates duplicates,
                                       std::string_view what);

// Walking a document instead of building it, for a reader that must not let a crafted document
// take memory: a value that the reader does not keep (an unknown member, a list it refuses) is
// passed over, and a list can be counted before anything of it is kept. The walk starts only once
// the whole text has passed `parse`'s checks, so its errors are `parse`'s and nothing is built.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;  // byte offset of the next character
  std::size_t line = 1;
  std::size_t line_start = 0;  // byte offset where the current line starts
};

// A cursor on the document's one value, or `parse`'s error for the text.
std::expected<Cursor, Error> open_document(std::string_view text);

// The kind of the value at the cursor, and where it starts.
Kind peek(const Cursor& c);
Position here(const Cursor& c);

// Passes over the value at the cursor.
std::expected<void, Error> skip(Cursor& c);

// The value at the cursor with its scalar content; a list or an object comes back with its kind
// and position only (enough for a type error), and is passed over.
std::expected<Value, Error> shallow(Cursor& c);

// The number of items of the list at the cursor; the cursor stays where it is.
std::expected<std::size_t, Error> count_items(const Cursor& c);

// Hands the cursor to `each` on every item of the list at the cursor, or with every member's key
// and key position on its value; `each` must pass over exactly that one value. The first error
// ends the walk.
using ItemWalk = std::function<std::expected<void, Error>(Cursor&)>;
using MemberWalk = std::function<std::expected<void, Error>(Cursor&, std::string_view key, Position at)>;
std::expected<void, Error> each_item(Cursor& c, const ItemWalk& each);
std::expected<void, Error> each_member(Cursor& c, const MemberWalk& each);

// `read_record` on the value at the cursor, with the same rules and texts: field readers take the
// cursor on the field's value and pass over it.
struct CursorField {
  std::string_view key;
  Presence presence;
  ItemWalk read;
};
std::expected<void, Error> read_record(Cursor& c, std::span<const CursorField> fields, Duplicates duplicates,
                                       std::string_view what);

// A cursor field reader from a reader of one value, which gets `shallow` of it.
ItemWalk scalar(FieldReader read);

// `read_string` and `read_opt_string` as cursor field readers that move the decoded text into
// place rather than copy it, so that a text as long as its document is never held twice.
ItemWalk into_text(std::string& slot);
ItemWalk into_text(std::optional<std::string>& slot);

}  // namespace json
