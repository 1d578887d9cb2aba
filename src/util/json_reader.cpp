/*
 * Reads JSON text in two ways. `parse` checks that the text is UTF-8 and builds a whole tree of
 * `Value`s. `open_document` checks the whole document once, then hands back a `Cursor` that
 * callers walk value by value with `each_item`, `each_member`, `skip`, `shallow` and the cursor
 * form of `read_record`. Both go through one `Parser` that works on the cursor's own offset and
 * line fields, so every walk leaves the cursor just after what it read. The typed readers then
 * turn values into fields, refusing wrong kinds, out-of-range integers, extra list items and
 * missing required keys.
 */
#include "util/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "util/messages.h"
#include "util/utf8.h"

namespace json {
namespace {

// Deep enough for every document the program reads, shallow enough that crafted input cannot
// exhaust the stack.
constexpr int max_depth = 128;

// Works on a cursor's place, so that a walk can go on where another stopped.
class Parser {
 public:
  // Copies the view but binds the offset, line and line start by reference. A parser made on a
  // cursor therefore moves that cursor, and several parsers made on the same cursor in turn see
  // each other's progress.
  explicit Parser(Cursor& c) : s_(c.text), i_(c.at), line_(c.line), line_start_(c.line_start) {}

  // Reads one value over the whole text. Whitespace before and after is allowed and anything else
  // after the value is refused; an empty or all-white text fails as a missing value.
  std::expected<Value, Error> document() {
    skip_white();
    if (i_ >= s_.size()) return fail(msg::eof_value);
    auto v = value(0);
    if (!v) return v;
    skip_white();
    if (i_ < s_.size()) return fail(msg::trailing_characters);
    return v;
  }

  // `document`'s checks, building nothing.
  std::expected<void, Error> check_document() {
    skip_white();
    if (i_ >= s_.size()) return fail(msg::eof_value);
    if (auto r = skip(0); !r) return r;
    skip_white();
    if (i_ < s_.size()) return fail(msg::trailing_characters);
    return {};
  }

  // Passes over one value, checking it as `value` does but keeping nothing.
  std::expected<void, Error> skip(int depth) {
    // Uses the same depth rule as `value`. Lists and objects are walked here so nothing is stored
    // for them, but a scalar still goes through `value`, so a string's text is built and then
    // dropped.
    if (depth >= max_depth) return fail(msg::recursion_limit);
    if (i_ >= s_.size()) return fail(msg::eof_value);
    const char c = s_[i_];
    if (c == '[') return items(depth, [&](int d) { return skip(d); });
    if (c == '{') {
      return members(depth, [&](std::string&&, Position, int d) { return skip(d); });
    }
    auto v = value(depth);
    if (!v) return std::unexpected(v.error());
    return {};
  }

  // The items of the list at i_, each handed to `each(depth)` with i_ on its first character;
  // `each` must pass over exactly one value.
  template <class Each>
  std::expected<void, Error> items(int depth, Each each) {
    // Consumes the opening bracket; `[]`, with or without whitespace inside, ends at once without
    // calling `each`.
    ++i_;
    skip_white();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return {};
    }
    while (true) {
      skip_white();
      // Reaching the end of text here is caught by `each` itself, since `value` and `skip` fail on
      // end of text.
      if (auto r = each(depth + 1); !r) return r;
      skip_white();
      if (i_ >= s_.size()) return fail(msg::eof_list);
      if (s_[i_] == ',') {
        ++i_;
        skip_white();
        // A comma must be followed by another item, so `[1,]` is refused at the closing bracket.
        if (i_ < s_.size() && s_[i_] == ']') return fail(msg::trailing_comma);
        continue;
      }
      if (s_[i_] == ']') {
        ++i_;
        return {};
      }
      return fail(msg::expected_comma_or_bracket);
    }
  }

  // The members of the object at i_, each handed to `each(key, key position, depth)` with i_ on
  // the first character of its value; `each` must pass over exactly that value.
  template <class Each>
  std::expected<void, Error> members(int depth, Each each) {
    ++i_;
    skip_white();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return {};
    }
    while (true) {
      skip_white();
      if (i_ >= s_.size()) return fail(msg::eof_object);
      if (s_[i_] != '"') return fail(msg::key_not_string);
      // The key's position is taken at its opening quote, before `string` moves past it, so
      // duplicate-field messages point at the key.
      const Position at = here();
      auto key = string();
      if (!key) return std::unexpected(key.error());
      skip_white();
      if (i_ >= s_.size()) return fail(msg::eof_object);
      if (s_[i_] != ':') return fail(msg::expected_colon);
      ++i_;
      skip_white();
      if (auto r = each(std::move(*key), at, depth + 1); !r) return r;
      skip_white();
      if (i_ >= s_.size()) return fail(msg::eof_object);
      if (s_[i_] == ',') {
        ++i_;
        skip_white();
        if (i_ < s_.size() && s_[i_] == '}') return fail(msg::trailing_comma);
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        return {};
      }
      return fail(msg::expected_comma_or_brace);
    }
  }

  // A value with its scalar content; a list or an object is passed over and keeps only its kind
  // and position.
  std::expected<Value, Error> shallow() {
    // Only the opening character is looked at here; `skip` then checks the whole list or object,
    // so a malformed one still fails.
    if (i_ < s_.size() && (s_[i_] == '[' || s_[i_] == '{')) {
      Value v;
      v.at = here();
      v.kind = s_[i_] == '[' ? Kind::array : Kind::object;
      // Depth restarts at 0, as in every cursor-level call.
      if (auto r = skip(0); !r) return std::unexpected(r.error());
      return v;
    }
    return value(0);
  }

  void skip_white() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Only `\n` starts a new line; a `\r\n` pair counts once because `\r` is plain whitespace.
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // Columns count bytes from 1, not characters. In "ab\n  x", at `x` line_start_ is 3 and i_ is 5,
  // so the column is 3; a multi-byte character earlier on the line adds several columns.
  Position here() const { return Position{line_, i_ - line_start_ + 1}; }

 private:
  // Only a view is held, so the text behind the cursor must outlive the parser.
  std::string_view s_;
  std::size_t& i_;
  std::size_t& line_;
  std::size_t& line_start_;

  // Errors point at the current place, so callers leave i_ on the spot they want blamed before
  // failing.
  std::unexpected<Error> fail(std::string_view what) const { return fail_at(what, here()); }
  static std::unexpected<Error> fail_at(std::string_view what, Position at) {
    return std::unexpected(Error{std::string(what) + where(at)});
  }

  // Advances only on a full match; `substr` clips at the end of text, so a truncated `tru` simply
  // fails to compare.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  std::expected<Value, Error> value(int depth) {
    // The outermost value is depth 0 and each list or object adds one, so any value inside 128
    // enclosing lists or objects is refused, even a scalar.
    if (depth >= max_depth) return fail(msg::recursion_limit);
    Value v;
    // The position is taken before anything is consumed, so it names the value's first character.
    v.at = here();
    if (i_ >= s_.size()) return fail(msg::eof_value);
    const char c = s_[i_];
    switch (c) {
      case 'n':
        if (!literal("null")) return fail(msg::expected_value);
        v.kind = Kind::null;
        return v;
      case 't':
        if (!literal("true")) return fail(msg::expected_value);
        v.kind = Kind::boolean;
        v.boolean = true;
        return v;
      case 'f':
        if (!literal("false")) return fail(msg::expected_value);
        v.kind = Kind::boolean;
        return v;
      case '"': {
        auto text = string();
        if (!text) return std::unexpected(text.error());
        v.kind = Kind::string;
        v.text = std::move(*text);
        return v;
      }
      case '[':
        return array(std::move(v), depth);
      case '{':
        return object(std::move(v), depth);
      default:
        // Any other first character, `+` or `.` included, starts no value.
        if (c == '-' || (c >= '0' && c <= '9')) return number(std::move(v));
        return fail(msg::expected_value);
    }
  }

  // Checks the JSON number grammar and keeps the text as written, converting nothing; the `as_`
  // functions convert later. `integer` turns false once a fraction or exponent appears, so `1e3`
  // and `2.0` are not integers even though their values are whole.
  std::expected<Value, Error> number(Value v) {
    const std::size_t start = i_;
    const auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ - from;
    };
    // The caller has already checked that i_ is in range and on `-` or a digit.
    if (s_[i_] == '-') ++i_;
    // A leading zero stands alone: `0` and `0.5` pass, but `01` is refused here. A lone `-` fails
    // in `digits`.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return fail(msg::invalid_number);
    } else if (digits() == 0) {
      return fail(msg::invalid_number);
    }
    bool integer = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      integer = false;
      if (digits() == 0) return fail(msg::invalid_number);
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      integer = false;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (digits() == 0) return fail(msg::invalid_number);
    }
    v.kind = Kind::number;
    v.integer = integer;
    // Example: `-0.5e3` passes with integer false and text `-0.5e3`.
    v.text = std::string(s_.substr(start, i_ - start));
    return v;
  }

  // Encodes one code point as UTF-8 in 1 to 4 bytes. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3,
  // then 0x80|(0xE9&0x3F) = 0xA9. Surrogate halves never reach here, since `string` combines or
  // refuses them.
  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Passes over bytes that stand for themselves in a string.
  void skip_plain() {
    while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20) ++i_;
  }

  // The bytes from `from` to the string's closing quote (or to the end of the text).
  std::size_t token_length(std::size_t from) const {
    // Escapes are stepped over two bytes at a time so an escaped quote is not taken for the end.
    // Stepping past a backslash at the very end of text is why the result is clipped with `min`.
    std::size_t k = from;
    while (k < s_.size() && s_[k] != '"') k += s_[k] == '\\' ? 2 : 1;
    return std::min(k, s_.size()) - from;
  }

  std::expected<char32_t, Error> hex4() {
    // On short input i_ is moved to the end, so the error reports the end of text rather than the
    // escape.
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      return fail(msg::eof_string);
    }
    char32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_];
      c <<= 4;
      // On a bad digit i_ stays on it, so the error points at that digit.
      if (h >= '0' && h <= '9') c |= static_cast<char32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') c |= static_cast<char32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') c |= static_cast<char32_t>(h - 'A' + 10);
      else return fail(msg::invalid_escape);
      ++i_;
    }
    return c;
  }

  // Reads a string token; the opening quote is at i_. The text is made at the size of its token,
  // which escapes only shorten: growing it by appending would leave room for up to twice as much,
  // and a document may hold a million short texts.
  std::expected<std::string, Error> string() {
    // Fast path: a string with no escapes is cut straight out of the text in one allocation.
    ++i_;
    const std::size_t start = i_;
    skip_plain();
    if (i_ < s_.size() && s_[i_] == '"') {
      ++i_;
      return std::string(s_.substr(start, i_ - 1 - start));
    }
    std::string out;
    const std::size_t room = token_length(start);
    out.reserve(room);
    // Keeps the plain bytes the fast path already passed over.
    out.append(s_.substr(start, i_ - start));
    while (true) {
      if (i_ >= s_.size()) return fail(msg::eof_string);
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        // Reserving a little past the room kept inside the string object makes room for twice
        // that; only then is the text moved to storage of its size.
        if (out.capacity() > room) out.shrink_to_fit();
        return out;
      }
      // JSON requires raw bytes below 0x20 to be escaped. `skip_plain` stops on them so that this
      // check sees them.
      if (static_cast<unsigned char>(c) < 0x20) return fail(msg::control_in_string);
      if (c != '\\') {
        // Copy a run of plain bytes; the caller made sure the text is UTF-8.
        const std::size_t from = i_;
        skip_plain();
        out.append(s_.substr(from, i_ - from));
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return fail(msg::eof_string);
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto high = hex4();
          if (!high) return std::unexpected(high.error());
          char32_t c32 = *high;
          // A low surrogate cannot come first.
          if (c32 >= 0xDC00 && c32 <= 0xDFFF) return fail(msg::lone_surrogate);
          if (c32 >= 0xD800 && c32 <= 0xDBFF) {
            if (!literal("\\u")) return fail(msg::hex_escape_end);
            auto low = hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xDC00 || *low > 0xDFFF) return fail(msg::lone_surrogate);
            c32 = 0x10000 + ((c32 - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, c32);
          break;
        }
        default:
          // Steps back so the error points at the escape letter rather than past it.
          --i_;
          return fail(msg::invalid_escape);
      }
    }
  }

  std::expected<Value, Error> array(Value v, int depth) {
    v.kind = Kind::array;
    // Items are pushed in document order; `items` handles brackets, commas and the depth step.
    auto r = items(depth, [&](int d) -> std::expected<void, Error> {
      auto item = value(d);
      if (!item) return std::unexpected(item.error());
      v.items.push_back(std::move(*item));
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return v;
  }

  std::expected<Value, Error> object(Value v, int depth) {
    v.kind = Kind::object;
    // Members keep document order and every duplicate key is kept; `find` later returns the first.
    auto r = members(depth, [&](std::string&& key, Position at, int d) -> std::expected<void, Error> {
      auto item = value(d);
      if (!item) return std::unexpected(item.error());
      v.members.push_back(Member{std::move(key), at, std::move(*item)});
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return v;
  }
};

}  // namespace

std::expected<Value, Error> parse(std::string_view text) {
  // UTF-8 is checked once for the whole text up front, which is why string copying need not check
  // bytes.
  if (!utf8::is_valid(text)) return std::unexpected(Error{msg::not_utf8});
  Cursor c{text};
  return Parser(c).document();
}

std::string where(const Position& at) { return fmt::format(msg::at_position, at.line, at.column); }

// Counts characters by their leading bytes. On reaching the start of the character after
// `max_quoted_characters`, it cuts there and appends an ellipsis, so a multi-byte character is
// never split. A text of exactly that many characters comes back whole.
std::string quoted_part(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) continue;
    if (characters == max_quoted_characters) return std::string(text.substr(0, k)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

// Names a value for error messages; numbers and strings show their text shortened by
// `quoted_part`.
std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::null: return msg::kind_null;
    case Kind::boolean: return v.boolean ? msg::kind_true : msg::kind_false;
    case Kind::number: return fmt::format(msg::kind_number, v.integer ? msg::kind_integer : msg::kind_fraction, quoted_part(v.text));
    case Kind::string: return fmt::format(msg::kind_string, quoted_part(v.text));
    case Kind::array: return msg::kind_array;
    case Kind::object: return msg::kind_object;
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return msg::kind_any;
}

Error type_error(const Value& v, std::string_view expected) {
  return Error{fmt::format(msg::invalid_type, describe(v), expected, where(v.at))};
}

std::optional<std::uint64_t> as_u64(const Value& v) {
  // The text is parsed as written, so a leading `-` is refused even for `-0`.
  if (v.kind != Kind::number || !v.integer || v.text.starts_with('-')) return std::nullopt;
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
  // `from_chars` fails past 2^64−1, and the whole text must be consumed; either failure gives
  // nullopt.
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> as_i64(const Value& v) {
  // `-0` passes here and gives 0. Exponent forms never get this far, since `integer` is false for
  // them.
  if (v.kind != Kind::number || !v.integer) return std::nullopt;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
  if (ec != std::errc() || end != v.text.data() + v.text.size()) return std::nullopt;
  return out;
}

std::optional<double> as_double(const Value& v) {
  // Fractions, exponents and whole numbers all convert. Example: `1e999` gives infinity.
  if (v.kind != Kind::number) return std::nullopt;
  // from_chars leaves the value untouched on overflow; strtod gives the infinity a reader expects.
  return std::strtod(v.text.c_str(), nullptr);
}

// The pointer aims into `v` and is valid only while `v` lives.
const std::string* as_string(const Value& v) { return v.kind == Kind::string ? &v.text : nullptr; }

std::optional<bool> as_bool(const Value& v) {
  if (v.kind != Kind::boolean) return std::nullopt;
  return v.boolean;
}

// Linear search; with duplicate keys the first one wins.
const Value* find(const Value& object, std::string_view key) {
  for (const auto& m : object.members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

namespace {

template <class T>
std::expected<T, Error> read_unsigned(const Value& v, T max, std::string_view name) {
  // Example for u32: `4294967296` parses as u64 but exceeds the maximum, and `-1` fails `as_u64`;
  // both get the integer message naming the text. `1.5` or a string gets the type message instead.
  if (v.kind == Kind::number && v.integer) {
    const auto n = as_u64(v);
    if (n && *n <= max) return static_cast<T>(*n);
    return std::unexpected(
        Error{fmt::format(msg::invalid_integer, quoted_part(v.text), name, where(v.at))});
  }
  return std::unexpected(type_error(v, name));
}

}  // namespace

std::expected<std::uint64_t, Error> read_u64(const Value& v) {
  return read_unsigned<std::uint64_t>(v, UINT64_MAX, msg::expected_u64);
}

std::expected<std::uint32_t, Error> read_u32(const Value& v) {
  return read_unsigned<std::uint32_t>(v, UINT32_MAX, msg::expected_u32);
}

std::expected<std::string, Error> read_string(const Value& v) {
  if (v.kind != Kind::string) return std::unexpected(type_error(v, msg::expected_string));
  return v.text;
}

std::expected<bool, Error> read_bool(const Value& v) {
  if (v.kind != Kind::boolean) return std::unexpected(type_error(v, msg::expected_boolean));
  return v.boolean;
}

namespace {

template <class T, class Reader>
std::expected<std::optional<T>, Error> read_optional(const Value& v, Reader reader) {
  // `null` means absent rather than a type error. Any other kind goes to `reader`, whose error is
  // passed on as it is.
  if (v.kind == Kind::null) return std::optional<T>{};
  auto r = reader(v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

}  // namespace

std::expected<std::optional<std::string>, Error> read_opt_string(const Value& v) {
  return read_optional<std::string>(v, read_string);
}
std::expected<std::optional<bool>, Error> read_opt_bool(const Value& v) { return read_optional<bool>(v, read_bool); }
std::expected<std::optional<std::uint32_t>, Error> read_opt_u32(const Value& v) {
  return read_optional<std::uint32_t>(v, read_u32);
}
std::expected<std::optional<std::uint64_t>, Error> read_opt_u64(const Value& v) {
  return read_optional<std::uint64_t>(v, read_u64);
}

std::expected<std::vector<std::string>, Error> read_string_list(const Value& v) {
  if (v.kind != Kind::array) return std::unexpected(type_error(v, msg::expected_sequence));
  std::vector<std::string> out;
  out.reserve(v.items.size());
  // The first non-string item ends the read with its own error.
  for (const auto& item : v.items) {
    auto s = read_string(item);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

// Each pairs a slot with the reader for its type through the two-argument `into`.
FieldReader into(std::string& slot) { return into(slot, read_string); }
FieldReader into(bool& slot) { return into(slot, read_bool); }
FieldReader into(std::uint64_t& slot) { return into(slot, read_u64); }
FieldReader into(std::optional<std::string>& slot) { return into(slot, read_opt_string); }
FieldReader into(std::vector<std::string>& slot) { return into(slot, read_string_list); }

std::expected<void, Error> read_record(const Value& v, std::span<const Field> fields, Duplicates duplicates,
                                       std::string_view what) {
  // A list fills fields by position. More items than fields is refused, and fewer is allowed only
  // while every field left out is optional. Example: with fields (required a, optional b), `[1]`
  // reads a and passes, while `[]` fails on length.
  if (v.kind == Kind::array) {
    if (v.items.size() > fields.size()) {
      return std::unexpected(Error{fmt::format(msg::invalid_length, v.items.size(),
                                               what, fields.size(), where(v.at))});
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (k >= v.items.size()) {
        if (fields[k].presence == Presence::required) {
          return std::unexpected(Error{fmt::format(msg::invalid_length,
                                                   v.items.size(), what, fields.size(), where(v.at))});
        }
        continue;
      }
      auto r = fields[k].read(v.items[k]);
      if (!r) return r;
    }
    return {};
  }
  // Anything but a list or an object is refused with the record's name.
  if (v.kind != Kind::object) return std::unexpected(type_error(v, what));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : v.members) {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      // Keys that match no field are ignored.
      if (fields[k].key != m.key) continue;
      // With duplicates allowed, a repeated key is read again into the same field.
      if (seen[k] && duplicates == Duplicates::refuse) {
        return std::unexpected(Error{fmt::format(msg::duplicate_field, m.key, where(m.at))});
      }
      seen[k] = true;
      auto r = fields[k].read(m.value);
      if (!r) return r;
      break;
    }
  }
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (!seen[k] && fields[k].presence == Presence::required) {
      // Missing required fields are reported at the record's own position, after every present
      // field was read.
      return std::unexpected(Error{fmt::format(msg::missing_field, fields[k].key, where(v.at))});
    }
  }
  return {};
}

// Validates the whole document on a throwaway cursor first, so syntax errors anywhere are found
// before any field is read. The cursor returned starts on the first non-white character.
std::expected<Cursor, Error> open_document(std::string_view text) {
  if (!utf8::is_valid(text)) return std::unexpected(Error{msg::not_utf8});
  Cursor check{text};
  if (auto r = Parser(check).check_document(); !r) return std::unexpected(r.error());
  Cursor start{text};
  Parser(start).skip_white();
  return start;
}

Kind peek(const Cursor& c) {
  // At the end of text it reports null.
  if (c.at >= c.text.size()) return Kind::null;
  switch (c.text[c.at]) {
    case '[': return Kind::array;
    case '{': return Kind::object;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    // Any other character is reported as a number without checking; the read that follows does the
    // checking.
    default: return Kind::number;
  }
}

Position here(const Cursor& c) { return Position{c.line, c.at - c.line_start + 1}; }

std::expected<void, Error> skip(Cursor& c) { return Parser(c).skip(0); }

std::expected<Value, Error> shallow(Cursor& c) { return Parser(c).shallow(); }

std::expected<std::size_t, Error> count_items(const Cursor& c) {
  // Walks a copy, so `c` stays on the list's opening bracket for the real read.
  Cursor walk = c;
  std::size_t n = 0;
  auto r = Parser(walk).items(0, [&](int d) {
    ++n;
    // Each item is skipped at the depth that `items` passes, so nesting below still counts toward
    // the limit.
    return Parser(walk).skip(d);
  });
  if (!r) return std::unexpected(r.error());
  return n;
}

std::expected<void, Error> each_item(Cursor& c, const ItemWalk& each) {
  // The callback gets the very cursor that `items` advances, with its depth dropped; `each` must
  // move it past exactly one value.
  return Parser(c).items(0, [&](int) { return each(c); });
}

std::expected<void, Error> each_member(Cursor& c, const MemberWalk& each) {
  // The key is passed as a view of a string that lives only for this call.
  return Parser(c).members(0, [&](std::string&& key, Position at, int) { return each(c, key, at); });
}

namespace {

Error length_error(std::size_t found, std::string_view what, std::size_t fields, const Position& at) {
  return Error{fmt::format(msg::invalid_length, found, what, fields, where(at))};
}

}  // namespace

std::expected<void, Error> read_record(Cursor& c, std::span<const CursorField> fields, Duplicates duplicates,
                                       std::string_view what) {
  // The record's start position is kept for the length and missing-field messages.
  const Position at = here(c);
  const Kind kind = peek(c);
  if (kind == Kind::array) {
    // Counted before anything is read, so a list far longer than the record is refused at once.
    auto n = count_items(c);
    if (!n) return std::unexpected(n.error());
    if (*n > fields.size()) return std::unexpected(length_error(*n, what, fields.size(), at));
    std::size_t k = 0;
    // `k` counts the items read, so afterwards it equals the item count and the loop below checks
    // the fields left out.
    auto r = each_item(c, [&](Cursor& item) { return fields[k++].read(item); });
    if (!r) return r;
    for (; k < fields.size(); ++k) {
      if (fields[k].presence == Presence::required) return std::unexpected(length_error(*n, what, fields.size(), at));
    }
    return {};
  }
  if (kind != Kind::object) {
    // The value is read shallowly only to describe it in the type error.
    auto v = shallow(c);
    if (!v) return std::unexpected(v.error());
    return std::unexpected(type_error(*v, what));
  }
  std::vector<bool> seen(fields.size(), false);
  auto r = each_member(c, [&](Cursor& value, std::string_view key, Position key_at) -> std::expected<void, Error> {
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (fields[k].key != key) continue;
      if (seen[k] && duplicates == Duplicates::refuse) {
        return std::unexpected(Error{fmt::format(msg::duplicate_field, key, where(key_at))});
      }
      seen[k] = true;
      return fields[k].read(value);
    }
    // Members that match no field are skipped without building them.
    return skip(value);
  });
  if (!r) return r;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (!seen[k] && fields[k].presence == Presence::required) {
      return std::unexpected(Error{fmt::format(msg::missing_field, fields[k].key, where(at))});
    }
  }
  return {};
}

// Lets a `Value` reader work on a cursor. Lists and objects reach it with only their kind and
// position, so it can describe them in a type error but cannot read their contents.
ItemWalk scalar(FieldReader read) {
  return [read = std::move(read)](Cursor& c) -> std::expected<void, Error> {
    auto v = shallow(c);
    if (!v) return std::unexpected(v.error());
    return read(*v);
  };
}

ItemWalk into_text(std::string& slot) {
  // Only a reference to `slot` is kept, so the slot must outlive the returned walk.
  return [&slot](Cursor& c) -> std::expected<void, Error> {
    auto v = shallow(c);
    if (!v) return std::unexpected(v.error());
    if (v->kind != Kind::string) return std::unexpected(type_error(*v, msg::expected_string));
    slot = std::move(v->text);
    return {};
  };
}

ItemWalk into_text(std::optional<std::string>& slot) {
  return [&slot](Cursor& c) -> std::expected<void, Error> {
    auto v = shallow(c);
    if (!v) return std::unexpected(v.error());
    // `null` empties the slot; any other kind but a string is a type error.
    if (v->kind == Kind::null) {
      slot.reset();
      return {};
    }
    if (v->kind != Kind::string) return std::unexpected(type_error(*v, msg::expected_string));
    slot = std::move(v->text);
    return {};
  };
}

}  // namespace json
