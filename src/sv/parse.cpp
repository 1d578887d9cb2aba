// The SavedVariables reader: one cursor over the file's bytes, a recursive descent over values,
// and for each depth of open tables a set of growing arrays that the table being read there
// fills: its list items, its other entries and their index. When the table closes, a small one is
// copied into a block of its own and the arrays are kept for the next table at that depth; a
// large one takes the arrays themselves, so its large arrays are never copied.
//
// The bytes are read as if each maximal ill-formed UTF-8 subsequence were one U+FFFD, the text
// the game's files are read as; only the strings that hold such bytes are converted.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "sv/fast_utf8.h"
#include "sv/messages.h"
#include "sv/storage.h"
#include "sv/sv.h"
#include "util/utf8.h"

namespace sv {

namespace {

constexpr int max_depth = 64;
// Tables with more entries than this (besides their list items) get a hash index; smaller ones
// are scanned.
constexpr std::size_t scan_limit = 8;
// A closing table of at most this many bytes is copied into one block; a larger one keeps its
// arrays, each in a mapping of its own.
constexpr std::size_t copy_limit = 64 * 1024;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::size_t index_capacity(std::size_t live) {
  std::size_t cap = 16;
  while (cap < live * 2) cap *= 2;
  return cap;
}

// Where a long string's closing bracket was found, or where the search gave up.
struct LongString {
  bool closed = false;
  std::size_t content_begin = 0;
  std::size_t content_end = 0;
  std::size_t after = 0;  // past the closing bracket, or the give-up offset
};

}  // namespace

class SvParser {
 public:
  explicit SvParser(std::string_view text) : t_(text), text_valid_(fast_utf8_valid(text)) {}
  SvParser(const SvParser&) = delete;
  SvParser& operator=(const SvParser&) = delete;
  // After a failure, what the open tables held goes with the parser.
  ~SvParser() {
    for (Frame& f : frames_) discard(f);
  }

  static std::expected<SvDocument, SvError> run(std::string text, SvParseWork& work) {
    SvDocument doc;
    doc.storage_ = std::make_unique<SvStorage>(std::move(text));
    SvParser parser(doc.storage_->text());
    auto r = parser.document(doc.variables_);
    work.key_probes = parser.probes_;
    if (!r) return std::unexpected(r.error());
    return doc;
  }

  std::expected<void, SvError> document(std::map<std::string, SvValue, std::less<>>& out) {
    for (;;) {
      skip_space();
      if (pos_ >= t_.size()) return {};
      if (t_[pos_] == ';') {
        ++pos_;
        continue;
      }
      const std::string_view name = read_name();
      if (name.empty()) return fail(msg::name_expected, pos_);
      skip_space();
      if (pos_ >= t_.size() || t_[pos_] != '=') return fail(msg::equals_expected, pos_);
      ++pos_;
      SvValue v;
      if (!value(0, v)) return std::unexpected(error_);
      const auto [it, added] = out.try_emplace(std::string(name), v);
      if (!added) {
        SvStorage::release(it->second);
        it->second = v;
      }
    }
  }

 private:
  std::unexpected<SvError> fail(const char* message, std::size_t offset) {
    set_error(message, offset);
    return std::unexpected(error_);
  }
  bool set_error(const char* message, std::size_t offset) {
    error_ = SvError{message, offset};
    return false;
  }

  char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

  // A text that is already UTF-8 is a view of the document's text; anything else is converted
  // into memory of its own, sized for the converted text.
  SvValue string_of(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) bytes = bytes.substr(0, 0);
    // A piece of a valid text is valid, except where it cuts a character: the pieces here end
    // at quotes and brackets, which are ASCII, so they never do.
    if (text_valid_ || fast_utf8_valid(bytes)) return SvValue::string(bytes);
    return owned_text(utf8::lossy_size(bytes), [&](char* p) { utf8::lossy_to(bytes, p); });
  }
  // A string of `size` bytes that `fill` writes; the empty string past what a string can hold.
  template <class Fill>
  static SvValue owned_text(std::size_t size, Fill&& fill) {
    if (size > std::numeric_limits<std::uint32_t>::max()) return SvValue::string({});
    return SvStorage::owned_string(size, fill);
  }

  void skip_space() {
    while (pos_ < t_.size()) {
      const char c = t_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++pos_;
      } else if (c == '-' && at(pos_ + 1) == '-') {
        pos_ += 2;
        if (const int level = long_bracket_level(pos_); level >= 0) {
          // A block comment; when it never closes, reading goes on where the search gave up.
          const LongString s = read_long_string(level);
          pos_ = s.closed || text_valid_ ? s.after : resume_after_unclosed(s.content_begin, level);
        } else {
          const void* lf = std::memchr(t_.data() + pos_, '\n', t_.size() - pos_);
          pos_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - t_.data()) + 1 : t_.size();
        }
      } else if (pos_ == 0 && t_.starts_with("\xEF\xBB\xBF")) {
        pos_ = 3;
      } else {
        return;
      }
    }
  }

  std::string_view read_name() {
    if (pos_ >= t_.size() || !is_name_start(t_[pos_])) return {};
    const std::size_t begin = pos_++;
    while (pos_ < t_.size() && is_name_char(t_[pos_])) ++pos_;
    return t_.substr(begin, pos_ - begin);
  }

  // The level of a long bracket opening at `i`, or -1.
  int long_bracket_level(std::size_t i) const {
    if (at(i) != '[') return -1;
    std::size_t j = i + 1;
    while (j < t_.size() && t_[j] == '=') ++j;
    if (j >= t_.size() || t_[j] != '[') return -1;
    const std::size_t level = j - i - 1;
    return level > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(level);
  }

  // Reads the long string whose opening bracket of `level` starts at the cursor.
  LongString read_long_string(int level) {
    const std::size_t n = t_.size();
    std::size_t p = pos_ + static_cast<std::size_t>(level) + 2;
    if (p < n && t_[p] == '\r') ++p;
    if (p < n && t_[p] == '\n') ++p;
    LongString r;
    r.content_begin = p;
    const std::size_t close_len = static_cast<std::size_t>(level) + 2;
    std::size_t q = p;
    while (q + close_len <= n) {
      const void* hit = std::memchr(t_.data() + q, ']', n - q);
      if (!hit) break;
      q = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data());
      if (q + close_len > n) break;
      std::size_t k = q + 1;
      while (k < n && t_[k] == '=') ++k;
      if (k - q - 1 == static_cast<std::size_t>(level) && k < n && t_[k] == ']') {
        r.closed = true;
        r.content_end = q;
        r.after = k + 1;
        return r;
      }
      ++q;
    }
    r.after = n >= close_len - 1 ? std::max(p, n - (close_len - 1)) : p;
    return r;
  }

  // Where the search for a block comment's closing bracket gives up in a text that is not UTF-8:
  // `level` + 1 bytes before the end of the text as it reads with U+FFFD in place of each
  // ill-formed subsequence, or at the content's start when that is later. Where that point falls
  // inside a character or a U+FFFD, reading goes on at a byte of it: no ASCII, so refused as any
  // such byte is.
  std::size_t resume_after_unclosed(std::size_t content_begin, int level) const {
    const auto step = [&](std::size_t i, std::size_t& read_as) {
      if (static_cast<unsigned char>(t_[i]) < 0x80) {
        read_as = 1;
        return std::size_t{1};
      }
      const utf8::CodePoint c = utf8::decode_at(t_, i);
      read_as = c.well_formed ? c.length : 3;
      return c.length;
    };
    std::size_t size = 0, read_as = 0;
    for (std::size_t i = content_begin; i < t_.size(); size += read_as) i += step(i, read_as);
    const std::size_t keep = static_cast<std::size_t>(level) + 1;
    if (size <= keep) return content_begin;
    const std::size_t target = size - keep;
    std::size_t offset = 0;
    for (std::size_t i = content_begin;;) {
      const std::size_t length = step(i, read_as);
      if (offset + read_as > target) return i + std::min(target - offset, length - 1);
      offset += read_as;
      i += length;
    }
  }

  bool value(int depth, SvValue& out) {
    if (depth > max_depth) return set_error(msg::nested_too_deep, pos_);
    skip_space();
    if (pos_ >= t_.size()) return set_error(msg::value_expected, t_.size());
    const char c = t_[pos_];
    if (c == '"' || c == '\'') return quoted(out);
    if (c == '[') {
      const int level = long_bracket_level(pos_);
      if (level < 0) return set_error(msg::unexpected_bracket, pos_);
      const LongString s = read_long_string(level);
      if (!s.closed) return set_error(msg::unfinished_long_string, s.after);
      pos_ = s.after;
      out = string_of(t_.substr(s.content_begin, s.content_end - s.content_begin));
      return true;
    }
    if (c == '{') {
      ++pos_;
      return table(depth, out);
    }
    if (is_digit(c) || c == '-' || c == '.') return number(out);
    return word(out);
  }

  bool word(SvValue& out) {
    const std::string_view w = read_name();
    if (w.empty()) return set_error(msg::only_data, pos_);
    if (w == "nil") {
      out = SvValue::nil();
    } else if (w == "true" || w == "false") {
      out = SvValue::boolean(w == "true");
    } else if (w == "nan") {
      out = SvValue::number(std::numeric_limits<double>::quiet_NaN());
    } else if (w == "inf" || w == "math") {
      if (at(pos_) == '.') {
        ++pos_;
        read_name();
      }
      out = SvValue::number(std::numeric_limits<double>::infinity());
    } else {
      return set_error(msg::only_data, pos_);
    }
    return true;
  }

  bool number(SvValue& out) {
    const std::size_t begin = pos_;
    const bool negative = t_[pos_] == '-';
    std::size_t p = pos_ + (negative ? 1 : 0);
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X')) {
      p += 2;
      std::uint64_t v = 0;
      bool any = false;
      while (p < t_.size() && is_hex(t_[p])) {
        any = true;
        if (v > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) >> 4))
          return set_error(msg::bad_hex, begin);
        v = v * 16 + static_cast<std::uint64_t>(hex_value(t_[p]));
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return set_error(msg::bad_hex, begin);
        ++p;
      }
      if (!any) return set_error(msg::bad_hex, begin);
      const double d = static_cast<double>(v);
      out = SvValue::number(negative ? -d : d);
      pos_ = p;
      return true;
    }
    while (p < t_.size()) {
      const char c = t_[p];
      if (is_digit(c) || c == '.') {
        ++p;
      } else if (c == 'e' || c == 'E') {
        ++p;
        if (at(p) == '+' || at(p) == '-') ++p;
      } else {
        break;
      }
    }
    pos_ = p;
    // Most numbers are short integers, which a double holds exactly.
    if (const std::size_t digits = p - begin - (negative ? 1 : 0); digits > 0 && digits <= 15) {
      std::int64_t v = 0;
      std::size_t k = begin + (negative ? 1 : 0);
      while (k < p && is_digit(t_[k])) v = v * 10 + (t_[k++] - '0');
      if (k == p) {
        const double d = static_cast<double>(v);
        out = SvValue::number(negative ? -d : d);
        return true;
      }
    }
    double d = 0;
    const char* first = t_.data() + begin;
    const char* last = t_.data() + p;
    const auto r = std::from_chars(first, last, d);
    if (r.ptr != last || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
      return set_error(msg::bad_number, p);
    if (r.ec == std::errc::result_out_of_range) d = out_of_range_value(std::string_view(first, last));
    out = SvValue::number(d);
    return true;
  }

  // A well-formed decimal that the float cannot hold: an infinity when its magnitude is large,
  // zero when it is small, with the number's sign.
  static double out_of_range_value(std::string_view s) {
    const bool negative = s.starts_with('-');
    if (negative) s.remove_prefix(1);
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view x = s.substr(e + 1);
      const bool neg_exp = x.starts_with('-');
      if (x.starts_with('-') || x.starts_with('+')) x.remove_prefix(1);
      for (char c : x) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
      if (neg_exp) exponent = -exponent;
    }
    // The decimal position of the first significant digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    long long magnitude = 0;
    if (first != std::string_view::npos)
      magnitude = first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
    const double r = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -r : r;
  }

  bool quoted(SvValue& out) {
    const char quote = t_[pos_];
    const std::size_t begin = ++pos_;
    const std::size_t n = t_.size();
    // The common case: no escape, so the string is a piece of the text.
    while (pos_ < n) {
      const char c = t_[pos_];
      if (c == quote) {
        out = string_of(t_.substr(begin, pos_ - begin));
        ++pos_;
        return true;
      }
      if (c == '\\') break;
      if (c == '\n') return set_error(msg::newline_in_string, pos_ + 1);
      ++pos_;
    }
    // Escapes: the string is what the text reads between them, as a piece of a quoted string
    // converted alone reads as the whole text would (it ends at ASCII bytes, which no ill-formed
    // subsequence spans), and the bytes they give, read as UTF-8 a run at a time: a converted
    // piece is whole characters and starts with no continuation byte, so no sequence spans it.
    // The first walk finds the string's size, the second writes it where it stays.
    std::size_t size = 0;
    std::string run;
    const auto piece_size = [&](std::string_view piece) {
      if (piece.empty()) return;
      size += utf8::lossy_size(run) + (text_valid_ ? piece.size() : utf8::lossy_size(piece));
      run.clear();
    };
    if (!escaped(begin, quote, piece_size, [&](char b) { run += b; })) return false;
    size += utf8::lossy_size(run);
    run.clear();
    out = owned_text(size, [&](char* p) {
      const auto write_piece = [&](std::string_view piece) {
        if (piece.empty()) return;
        p = utf8::lossy_to(run, p);
        run.clear();
        if (!text_valid_) {
          p = utf8::lossy_to(piece, p);
        } else {
          std::memcpy(p, piece.data(), piece.size());
          p += piece.size();
        }
      };
      escaped(begin, quote, write_piece, [&](char b) { run += b; });
      utf8::lossy_to(run, p);
    });
    return true;
  }

  // Walks a quoted string from `from`, past its opening quote, to its closing `quote`: `piece`
  // takes each run of the text's bytes between escapes, `byte` each byte an escape gives. On
  // success the cursor is past the closing quote; otherwise the error is set.
  template <class Piece, class Byte>
  bool escaped(std::size_t from, char quote, Piece&& piece, Byte&& byte) {
    const std::size_t n = t_.size();
    std::size_t p = from;
    while (p < n) {
      const char c = t_[p];
      if (c == quote) {
        pos_ = p + 1;
        return true;
      }
      if (c == '\n') return set_error(msg::newline_in_string, p + 1);
      if (c != '\\') {
        std::size_t end = p + 1;
        while (end < n && t_[end] != quote && t_[end] != '\\' && t_[end] != '\n') ++end;
        piece(t_.substr(p, end - p));
        p = end;
        continue;
      }
      ++p;
      if (p >= n) return set_error(msg::bad_escape, n);
      const char e = t_[p];
      static constexpr std::string_view simple = "abfnrtv\\\"'\n";
      static constexpr std::string_view gives = "\a\b\f\n\r\t\v\\\"'\n";
      if (const std::size_t k = simple.find(e); k != std::string_view::npos) {
        byte(gives[k]);
        ++p;
      } else if (is_digit(e)) {
        int v = 0;
        for (int digits = 0; digits < 3 && p < n && is_digit(t_[p]); ++digits) v = v * 10 + (t_[p++] - '0');
        if (v > 255) return set_error(msg::escape_too_large, p);
        byte(static_cast<char>(v));
      } else {
        return set_error(msg::unknown_escape, p + character_length(p));
      }
    }
    return set_error(msg::unfinished_string, n);
  }

  // Bytes of the character starting at `i`: a whole UTF-8 sequence when one stands there.
  std::size_t character_length(std::size_t i) const {
    const auto b = static_cast<unsigned char>(t_[i]);
    const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
    if (want == 1 || i + want > t_.size()) return 1;
    return utf8::is_valid(t_.substr(i, want)) ? want : 1;
  }

  // The key a bracketed key's value gives; a key of a decoded string takes its bytes over.
  static bool key_of(const SvValue& v, SvKey& key) {
    switch (v.kind()) {
      case SvKind::String:
        key = SvStorage::name_key(v);
        return true;
      case SvKind::Bool:
        key = SvKey::text(v.as_bool() ? "true" : "false");
        return true;
      case SvKind::Number: {
        const double d = v.as_number();
        if (std::isfinite(d) && d == std::trunc(d)) {
          constexpr double limit = 9223372036854775808.0;  // 2^63
          if (d >= limit) {
            key = SvKey::integer(std::numeric_limits<std::int64_t>::max());
          } else if (d <= -limit) {
            key = SvKey::integer(std::numeric_limits<std::int64_t>::min());
          } else {
            key = SvKey::integer(static_cast<std::int64_t>(d));
          }
        } else {
          key = SvKey::number_text(d);
        }
        return true;
      }
      default:
        return false;
    }
  }

  // The table being read at one depth. Its entries in order are the list items (the values of
  // Int 1, 2, 3 ... while the table is nothing but those), then `entries`. A small table is
  // scanned and a replaced entry leaves it at once. In an indexed table a replaced entry stays
  // as a Nil tombstone, so positions do not move, until the tombstones outnumber the live entries
  // or the index grows: then the list is compacted, so no tombstone is looked at more than a few
  // times whatever the keys. A replaced value is freed at once, and the entry keeps the key it
  // had.
  struct Frame {
    GrowBuffer<SvValue> list;
    GrowBuffer<SvEntry> entries;
    GrowBuffer<std::uint32_t> index;  // empty while the table is small
    std::size_t live = 0;             // entries that are not tombstones
    std::size_t dead = 0;
    bool owns = false;  // some key or value stored owns memory
    SvKey pending;      // a bracketed key whose value is being read
  };

  // Frees what the frame holds and empties it.
  static void discard(Frame& f) {
    for (std::size_t i = 0; i < f.list.size(); ++i) SvStorage::release(f.list[i]);
    for (std::size_t i = 0; i < f.entries.size(); ++i) {
      SvStorage::release(f.entries[i].key);
      SvStorage::release(f.entries[i].value);
    }
    SvStorage::release(f.pending);
    f.pending = SvKey();
    f.list.clear();
    f.entries.clear();
    f.index.clear();
    f.live = f.dead = 0;
    f.owns = false;
  }

  std::uint32_t* find_slot(Frame& f, const SvKey& key) {
    const std::size_t mask = f.index.size() - 1;
    for (std::size_t slot = sv_key_hash(key) & mask;; slot = (slot + 1) & mask) {
      ++probes_;
      const std::uint32_t at = f.index[slot];
      if (at == 0 || f.entries[at - 1].key == key) return &f.index[slot];
    }
  }

  void rebuild_index(Frame& f) {
    probes_ += f.entries.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.entries.size(); ++i)
      if (!f.entries[i].value.is_nil()) f.entries[kept++] = f.entries[i];
    f.entries.resize(kept);
    f.dead = 0;
    f.index.resize(index_capacity(f.live + 1));
    std::fill(f.index.data(), f.index.data() + f.index.size(), 0u);
    for (std::size_t i = 0; i < f.entries.size(); ++i)
      *find_slot(f, f.entries[i].key) = static_cast<std::uint32_t>(i + 1);
  }

  // The list items become ordinary entries ahead of the others: an item was written again, so
  // the table is no plain list any more. It happens once to a table, and its list never grows
  // again, as entries stand after it.
  void demote(Frame& f) {
    GrowBuffer<SvEntry> all;
    all.reserve(f.list.size() + f.entries.size());
    for (std::size_t i = 0; i < f.list.size(); ++i)
      all.push_back({SvKey::integer(static_cast<std::int64_t>(i) + 1), f.list[i]});
    for (std::size_t i = 0; i < f.entries.size(); ++i) all.push_back(f.entries[i]);
    probes_ += all.size();
    f.live += f.list.size();
    f.list.clear();
    f.entries.swap(all);
    if (!f.index.empty() || f.live > scan_limit) rebuild_index(f);
  }

  void store(Frame& f, SvKey key, const SvValue& v) {
    f.owns = f.owns || v.owned_ || key.owned_;
    if (key.is_int() && key.as_int() >= 1) {
      const auto k = static_cast<std::uint64_t>(key.as_int());
      const std::size_t items = f.list.size();
      if (k == items + 1 && f.entries.empty()) {
        f.list.push_back(v);
        return;
      }
      if (k == items) {
        // The last item: written again, it stays last unless entries follow it.
        SvStorage::release(f.list.back());
        if (f.entries.empty()) {
          f.list.back() = v;
          return;
        }
        f.list.pop_back();
      } else if (k < items) {
        demote(f);
      }
    }
    const auto position = static_cast<std::uint32_t>(f.entries.size() + 1);
    if (!f.index.empty()) {
      std::uint32_t* slot = find_slot(f, key);
      if (*slot != 0) {
        SvEntry& old = f.entries[*slot - 1];
        SvStorage::release(old.value);
        SvStorage::release(key);
        key = old.key;
        old = SvEntry{};
        --f.live;
        ++f.dead;
      }
      *slot = position;
      f.entries.push_back({key, v});
      ++f.live;
      if (f.live * 2 > f.index.size() || f.dead > f.live) rebuild_index(f);
      return;
    }
    for (std::size_t i = 0; i < f.entries.size(); ++i) {
      ++probes_;
      if (f.entries[i].key == key) {
        probes_ += f.entries.size() - i;
        SvStorage::release(f.entries[i].value);
        SvStorage::release(key);
        key = f.entries[i].key;
        f.entries.erase(i);
        --f.live;
        break;
      }
    }
    f.entries.push_back({key, v});
    ++f.live;
    if (f.live > scan_limit) rebuild_index(f);
  }

  bool table(int depth, SvValue& out) {
    Frame& f = frames_[static_cast<std::size_t>(depth)];
    std::int64_t counter = 1;
    for (;;) {
      skip_space();
      if (pos_ >= t_.size()) return set_error(msg::unfinished_table, t_.size());
      if (t_[pos_] == '}') {
        ++pos_;
        break;
      }
      const std::size_t entry_begin = pos_;
      SvKey key;
      bool positional = true;
      if (t_[pos_] == '[' && long_bracket_level(pos_) < 0) {
        ++pos_;
        SvValue k;
        if (!value(depth + 1, k)) return false;
        skip_space();
        if (at(pos_) != ']' || pos_ >= t_.size()) {
          SvStorage::release(k);
          return set_error(msg::bracket_expected, pos_);
        }
        ++pos_;
        skip_space();
        if (at(pos_) != '=' || pos_ >= t_.size()) {
          SvStorage::release(k);
          return set_error(msg::equals_expected, pos_);
        }
        ++pos_;
        if (!key_of(k, key)) {
          SvStorage::release(k);
          return set_error(msg::bad_key, pos_);
        }
        positional = false;
      } else if (const std::string_view name = read_name();
                 !name.empty() && name != "true" && name != "false" && name != "nil") {
        skip_space();
        if (at(pos_) == '=' && pos_ < t_.size()) {
          ++pos_;
          key = SvKey::name(name);
          positional = false;
        }
      }
      if (positional) {
        pos_ = entry_begin;
        key = SvKey::integer(counter++);
      }
      f.pending = key;
      SvValue v;
      if (!value(depth + 1, v)) return false;
      f.pending = SvKey();
      if (v.is_nil()) SvStorage::release(key);
      else store(f, key, v);
      skip_space();
      if (pos_ >= t_.size()) return set_error(msg::separator_expected, pos_);
      const char c = t_[pos_];
      if (c == ',' || c == ';') {
        ++pos_;
      } else if (c != '}') {
        return set_error(msg::separator_expected, pos_);
      }
    }
    out = close(f);
    return true;
  }

  // The table the frame holds, which then starts empty for the next table at its depth.
  SvValue close(Frame& f) {
    if (f.list.empty() && f.entries.empty()) return SvValue::table(&SvStorage::empty_table());
    if (f.dead > 0) rebuild_index(f);
    const std::size_t items = f.list.size(), count = f.entries.size(), slots = f.index.size();
    const std::size_t bytes =
        sizeof(SvTable) + items * sizeof(SvValue) + count * sizeof(SvEntry) + slots * sizeof(std::uint32_t);
    SvTable* t = nullptr;
    if (bytes <= copy_limit) {
      void* block = std::malloc(bytes);
      if (block == nullptr) throw std::bad_alloc();
      t = new (block) SvTable();
      auto* list = reinterpret_cast<SvValue*>(t + 1);
      auto* entries = reinterpret_cast<SvEntry*>(list + items);
      auto* index = reinterpret_cast<std::uint32_t*>(entries + count);
      if (items) std::memcpy(list, f.list.data(), items * sizeof(SvValue));
      if (count) std::memcpy(entries, f.entries.data(), count * sizeof(SvEntry));
      if (slots) std::memcpy(index, f.index.data(), slots * sizeof(std::uint32_t));
      f.list.clear();
      f.entries.clear();
      f.index.clear();
    } else {
      void* block = std::malloc(sizeof(SvTable) + sizeof(SvTable::Apart));
      if (block == nullptr) throw std::bad_alloc();
      t = new (block) SvTable();
      new (t + 1) SvTable::Apart{f.list.release_mapped(), f.entries.release_mapped(), f.index.release_mapped()};
      t->parts_apart_ = true;
    }
    t->indexed_ = slots > 0;
    t->list_count_ = static_cast<std::uint32_t>(items);
    t->count_ = static_cast<std::uint32_t>(count);
    t->index_mask_ = slots ? static_cast<std::uint32_t>(slots - 1) : 0;
    t->owns_below_ = f.owns;
    f.live = f.dead = 0;
    f.owns = false;
    SvValue v = SvValue::table(t);
    v.owned_ = true;
    return v;
  }

  std::string_view t_;
  bool text_valid_;
  std::size_t pos_ = 0;
  SvError error_;
  std::array<Frame, max_depth + 2> frames_{};
  std::size_t probes_ = 0;
};

std::expected<SvDocument, SvError> parse_saved_variables(std::string text) {
  SvParseWork work;
  return SvParser::run(std::move(text), work);
}

std::expected<SvDocument, SvError> parse_saved_variables(std::string text, SvParseWork& work) {
  return SvParser::run(std::move(text), work);
}

}  // namespace sv
