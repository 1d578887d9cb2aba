// The strict JSON reader and the record reading over it: any bytes must give a value or an error,
// every decoded string must be UTF-8, and writing an accepted value back out must read the same.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "fuzz_support.h"
#include "util/json_reader.h"
#include "util/utf8.h"

namespace {

std::string write_back(const json::Value& v);

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Rebuilds compact JSON text from a parsed value. Numbers reuse the text they were read from, so
// the round trip never depends on how a number would be printed again. Items and members keep
// their stored order.
std::string write_back(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::null: return "null";
    case json::Kind::boolean: return v.boolean ? "true" : "false";
    case json::Kind::number: return v.text;
    case json::Kind::string: return quote(v.text);
    case json::Kind::array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? "," : "") + write_back(v.items[i]);
      return out + "]";
    }
    case json::Kind::object: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        out += (i ? "," : "") + quote(v.members[i].key) + ":" + write_back(v.members[i].value);
      }
      return out + "}";
    }
  }
  return "";
}

// Compares every field at every depth, including fields a kind may leave unused such as boolean
// and integer, so a reread value matches only if the parser fills them the same way. Order of
// items and members counts.
bool same(const json::Value& a, const json::Value& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.text != b.text || a.integer != b.integer) return false;
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value)) return false;
  }
  return true;
}

// The same record read by walking the text: it must end exactly as reading the built value does.
std::expected<void, Error> walk_as_record(std::string_view text, json::Duplicates duplicates) {
  // Opening fails with the parse error unchanged, so on text that does not parse, walking fails
  // with the same text that json::parse gives.
  auto c = json::open_document(text);
  if (!c) return std::unexpected(c.error());
  // Turns a value reader into a cursor field that keeps only success or the reader's own error, so
  // each field fails with the same text as in read_as_record.
  const auto checked = [](auto reader) {
    return json::scalar([reader](const json::Value& x) -> std::expected<void, Error> {
      auto r = reader(x);
      if (!r) return std::unexpected(r.error());
      return {};
    });
  };
  std::string text_slot;
  const json::CursorField fields[] = {
      {"s", json::Presence::required, json::into_text(text_slot)},
      {"n", json::Presence::optional, checked(json::read_opt_u32)},
      {"list", json::Presence::optional,
       [](json::Cursor& item) -> std::expected<void, Error> {
         // A "list" that is no array must fail with the same text that read_string_list gives,
         // since the harness compares the two errors byte for byte.
         if (json::peek(item) != json::Kind::array) {
           auto v = json::shallow(item);
           if (!v) return std::unexpected(v.error());
           return std::unexpected(json::type_error(*v, "a sequence"));
         }
         return json::each_item(item, [](json::Cursor& one) -> std::expected<void, Error> {
           auto v = json::shallow(one);
           if (!v) return std::unexpected(v.error());
           auto r = json::read_string(*v);
           if (!r) return std::unexpected(r.error());
           return {};
         });
       }},
      {"b", json::Presence::optional, checked(json::read_opt_bool)},
  };
  // Same record label as read_as_record, so error texts that name the record compare equal.
  return json::read_record(*c, fields, duplicates, "struct Fuzz");
}

// A record with one field of each kind the program's records use.
std::expected<void, Error> read_as_record(const json::Value& v, json::Duplicates duplicates) {
  // Same field names, presences and readers as walk_as_record; any difference shows up as a
  // mismatch in the harness.
  const json::Field fields[] = {
      {"s", json::Presence::required, [](const json::Value& x) -> std::expected<void, Error> {
         auto r = json::read_string(x);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"n", json::Presence::optional, [](const json::Value& x) -> std::expected<void, Error> {
         auto r = json::read_opt_u32(x);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"list", json::Presence::optional, [](const json::Value& x) -> std::expected<void, Error> {
         auto r = json::read_string_list(x);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"b", json::Presence::optional, [](const json::Value& x) -> std::expected<void, Error> {
         auto r = json::read_opt_bool(x);
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  auto r = json::read_record(v, fields, duplicates, "struct Fuzz");
  // The result is returned as well as checked, so the harness can compare it with the walked
  // reading.
  if (!r) fuzz::require(utf8::is_valid(r.error().text), "a record error is UTF-8");
  return r;
}

// Runs every reader and converter on each value and, recursively, on each nested item and member.
// Results are dropped: only a crash or a broken rule matters.
void visit(const json::Value& v) {
  fuzz::require(v.at.line >= 1 && v.at.column >= 1, "positions are 1-based");
  if (v.kind == json::Kind::string) fuzz::require(utf8::is_valid(v.text), "decoded strings are UTF-8");
  fuzz::require(utf8::is_valid(json::describe(v)), "descriptions are UTF-8");
  (void)json::type_error(v, "a test");
  (void)json::as_u64(v);
  (void)json::as_i64(v);
  (void)json::as_double(v);
  (void)json::read_u64(v);
  (void)json::read_opt_u64(v);
  (void)json::read_opt_string(v);
  // Arrays are tried as records too, so the record reader's refusal of a non-object is reached.
  if (v.kind == json::Kind::array || v.kind == json::Kind::object) {
    (void)read_as_record(v, json::Duplicates::refuse);
    (void)read_as_record(v, json::Duplicates::last_wins);
  }
  for (const auto& item : v.items) visit(item);
  for (const auto& m : v.members) {
    fuzz::require(utf8::is_valid(m.key), "keys are UTF-8");
    (void)json::find(v, m.key);
    visit(m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  auto v = json::parse(text);
  // Walking must agree with building under both duplicate-key modes, since refusing and last-wins
  // take different paths.
  for (auto duplicates : {json::Duplicates::refuse, json::Duplicates::last_wins}) {
    auto walked = walk_as_record(text, duplicates);
    if (!v) {
      // When parsing fails, walking must fail too, with exactly the same error text.
      fuzz::require(!walked && walked.error().text == v.error().text, "walking fails where parsing does, alike");
      continue;
    }
    auto built = read_as_record(*v, duplicates);
    fuzz::require(built.has_value() == walked.has_value(), "walking reads a record as building does");
    if (!built) fuzz::require(built.error().text == walked.error().text, "walking fails with the same text");
  }
  if (!v) {
    fuzz::require(utf8::is_valid(v.error().text), "parse errors are UTF-8");
    return 0;
  }
  visit(*v);
  // A value that was accepted, written back compactly, must parse again and compare equal field by
  // field, at every depth.
  const std::string again = write_back(*v);
  auto w = json::parse(again);
  fuzz::require(w.has_value(), "an accepted value written back is accepted");
  fuzz::require(same(*v, *w), "an accepted value written back reads the same");
  return 0;
}
