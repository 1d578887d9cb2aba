#pragma once

// JSON writing. Records keep their field order (`ordered_json`); free-form values keep every
// object's keys in byte order at every depth (`nlohmann::json`, a std::map). Nothing here throws
// on invalid UTF-8: such bytes come out as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace jsonw {

// Compact: no spaces, no line breaks (command results).
std::string compact(const Json& value);
std::string compact(const OrderedJson& value);

// Pretty: two-space indent, non-ASCII written as itself, no line break after the last brace
// (the program's files).
std::string pretty(const Json& value);
std::string pretty(const OrderedJson& value);

// Writes compact JSON text straight from records, for an answer too large to build as a value
// first. The bytes are those `compact` writes for the same value built with every text made valid
// by `utf8::lossy`: texts escaped as the library escapes them (quote, backslash, the short forms
// of backspace, form feed, line feed, carriage return and tab, other control characters as
// "\u00xx", everything else as itself). Members come out in the order they are given: the
// caller gives an object's keys in the order the value would hold them. Without a string to
// write into, it only counts the bytes.
class TextWriter {
 public:
  TextWriter() = default;
  explicit TextWriter(std::string& out) : out_(&out) {}

  // The bytes written or counted so far.
  std::size_t size() const { return size_; }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's key; its value follows.
  void key(std::string_view name);
  void text(std::string_view value);
  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  // A value built already (a small part of the answer that another answer also holds), written
  // as `compact` writes it.
  void value(const Json& built);

 private:
  std::string* out_ = nullptr;
  std::size_t size_ = 0;
  bool after_value_ = false;  // a comma goes before the next item or member

  void put(std::string_view bytes);
  void put(char c);
  void before_value();
  void open(char c);
  void close(char c);
  void quoted(std::string_view valid);
};

// The text `write` gives a TextWriter, counted first so that it is allocated once at its size.
template <class Write>
std::string written_text(Write&& write) {
  TextWriter count;
  write(count);
  std::string out;
  out.reserve(count.size());
  TextWriter writer(out);
  std::forward<Write>(write)(writer);
  return out;
}

}  // namespace jsonw
