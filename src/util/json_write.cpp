/*
 * Turns JSON values into text, either through the library's dump or through TextWriter, which
 * writes tokens one at a time into an optional string and always counts the bytes. TextWriter
 * keeps one flag, after_value_, that says whether a comma must come before the next item or
 * member: opening a container or writing a key clears it, and each finished value sets it. Nothing
 * checks the order of calls, so callers must pair each begin with its end and follow each key with
 * exactly one value.
 */
#include "util/json_write.h"

#include <charconv>

#include "util/utf8.h"

namespace jsonw {
namespace {

template <class J>
std::string dump(const J& value, int indent) {
  // An indent of -1 gives compact text; false leaves non-ASCII bytes as themselves; the replace
  // handler writes invalid UTF-8 as U+FFFD instead of throwing.
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string compact(const Json& value) { return dump(value, -1); }
std::string compact(const OrderedJson& value) { return dump(value, -1); }
std::string pretty(const Json& value) { return dump(value, 2); }
std::string pretty(const OrderedJson& value) { return dump(value, 2); }

void TextWriter::put(std::string_view bytes) {
  // The size grows even without a target string, which is how written_text learns the length to
  // reserve before its second pass.
  size_ += bytes.size();
  if (out_) out_->append(bytes);
}

void TextWriter::put(char c) {
  ++size_;
  if (out_) out_->push_back(c);
}

void TextWriter::before_value() {
  if (after_value_) put(',');
}

void TextWriter::open(char c) {
  before_value();
  put(c);
  after_value_ = false;
}

void TextWriter::close(char c) {
  put(c);
  after_value_ = true;
}

// The key goes through text so that it gets its comma and escaping; clearing the flag after the
// colon keeps a comma from following it.
void TextWriter::key(std::string_view name) {
  text(name);
  put(':');
  after_value_ = false;
}

void TextWriter::text(std::string_view value) {
  before_value();
  if (utf8::is_valid(value)) {
    quoted(value);
  } else {
    quoted(utf8::lossy(value));
  }
  after_value_ = true;
}

void TextWriter::quoted(std::string_view valid) {
  static constexpr char hex[] = "0123456789abcdef";
  put('"');
  std::size_t plain = 0;  // start of the run of bytes written as they are
  for (std::size_t k = 0; k < valid.size(); ++k) {
    const auto c = static_cast<unsigned char>(valid[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    put(valid.substr(plain, k - plain));
    plain = k + 1;
    switch (c) {
      case '"': put("\\\""); break;
      case '\\': put("\\\\"); break;
      case '\b': put("\\b"); break;
      case '\f': put("\\f"); break;
      case '\n': put("\\n"); break;
      case '\r': put("\\r"); break;
      case '\t': put("\\t"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        put(std::string_view(escape, sizeof escape));
      }
    }
  }
  // Writes the run left after the last escape, which is the whole text when nothing needed
  // escaping.
  put(valid.substr(plain));
  put('"');
}

void TextWriter::null() {
  before_value();
  put("null");
  after_value_ = true;
}

void TextWriter::boolean(bool value) {
  before_value();
  put(value ? "true" : "false");
  after_value_ = true;
}

void TextWriter::number(std::uint64_t value) {
  before_value();
  // Twenty digits hold the largest uint64_t, 18446744073709551615, so to_chars always has room.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  after_value_ = true;
}

void TextWriter::value(const Json& built) {
  before_value();
  put(compact(built));
  after_value_ = true;
}

}  // namespace jsonw
