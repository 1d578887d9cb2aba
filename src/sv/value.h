#pragma once

// The tree that the SavedVariables reader gives: values, keys, tables and the document that owns
// them. Strings are views: into the document's text when the file wrote them plainly, else into
// memory of their own that the document owns, as it owns every table. A value stays valid exactly
// as long as its document does (a moved document keeps every view valid). A value or key that the
// file replaced is freed at once, so a document holds its live data and its text, nothing more.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sv {

enum class SvKind : std::uint8_t { Nil, Bool, Number, String, Table };
enum class SvKeyKind : std::uint8_t { Int, Name, Text };

class SvTable;

// One value. Small and trivially copyable: a copy is another view of the same data.
class SvValue {
 public:
  SvValue() = default;
  static SvValue nil() { return {}; }
  static SvValue boolean(bool b);
  static SvValue number(double d);
  static SvValue string(std::string_view s);
  static SvValue table(const SvTable* t);

  SvKind kind() const { return kind_; }
  bool is_nil() const { return kind_ == SvKind::Nil; }
  bool is_bool() const { return kind_ == SvKind::Bool; }
  bool is_number() const { return kind_ == SvKind::Number; }
  bool is_string() const { return kind_ == SvKind::String; }
  bool is_table() const { return kind_ == SvKind::Table; }

  // Each accessor expects the value to be of its kind.
  bool as_bool() const { return u_.boolean; }
  double as_number() const { return u_.number; }
  std::string_view as_string() const { return {u_.text, length_}; }
  const SvTable& as_table() const { return *u_.table; }

  // The table, or null for any other kind.
  const SvTable* table_or_null() const { return kind_ == SvKind::Table ? u_.table : nullptr; }

 private:
  friend class SvParser;
  friend class SvStorage;
  union {
    bool boolean;
    double number;
    const char* text;
    const SvTable* table;
  } u_{.number = 0};
  std::uint32_t length_ = 0;
  SvKind kind_ = SvKind::Nil;
  // The string's bytes or the table are memory of the document's own, freed with it.
  bool owned_ = false;
};

// The key of a table entry. Keys of different kinds never compare equal. A Text key that a number
// gave holds the number, not its text: equal numbers have equal texts and the other way round.
class SvKey {
 public:
  SvKey() = default;
  static SvKey integer(std::int64_t i);
  static SvKey name(std::string_view s);
  // A text that is the plain decimal text of a number (sv_number_text) makes that number's key.
  static SvKey text(std::string_view s);

  SvKeyKind kind() const { return kind_; }
  bool is_int() const { return kind_ == SvKeyKind::Int; }
  bool is_name() const { return kind_ == SvKeyKind::Name; }
  bool is_text() const { return kind_ == SvKeyKind::Text; }
  // A Text key that a number gave; its text is sv_key_text's.
  bool is_number_text() const { return number_; }
  std::int64_t as_int() const { return u_.integer; }
  double as_number() const { return u_.number; }
  // The text of a Name key, or of a Text key that no number gave.
  std::string_view as_text() const { return {u_.text, length_}; }

  friend bool operator==(const SvKey& a, const SvKey& b);

 private:
  friend class SvParser;
  friend class SvStorage;
  static SvKey number_text(double d);
  union {
    std::int64_t integer;
    double number;
    const char* text;
  } u_{.integer = 0};
  std::uint32_t length_ = 0;
  SvKeyKind kind_ = SvKeyKind::Int;
  bool number_ = false;
  bool owned_ = false;  // as SvValue's
};

std::size_t sv_key_hash(const SvKey& key);

struct SvEntry {
  SvKey key;
  SvValue value;
};

// A table: its entries in the order of their last assignment, no two with equal keys and none
// with a Nil value. When the file wrote a list, its items Int 1, 2, 3 ... are kept as a list of
// values, ahead of the other entries; larger tables carry an index from key to entry for the
// others, so lookups are not scans.
class alignas(8) SvTable {
 public:
  SvTable() = default;

  std::size_t size() const { return std::size_t{list_count_} + count_; }
  bool empty() const { return size() == 0; }
  // The entry at `i` in entry order (i below size()). Its value is the table's own, so a pointer
  // to it stays valid; the key of a list item is made on the way. Iteration, too, gives entries
  // by value (copies are views of the same data).
  SvKey key_at(std::size_t i) const {
    return i < list_count_ ? SvKey::integer(static_cast<std::int64_t>(i) + 1) : entries()[i - list_count_].key;
  }
  const SvValue& value_at(std::size_t i) const {
    return i < list_count_ ? list()[i] : entries()[i - list_count_].value;
  }
  SvEntry operator[](std::size_t i) const { return {key_at(i), value_at(i)}; }

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SvEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SvEntry;
    Iterator() = default;
    Iterator(const SvTable* table, std::size_t at) : table_(table), at_(at) {}
    SvEntry operator*() const { return (*table_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

   private:
    const SvTable* table_ = nullptr;
    std::size_t at_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  // The entry's value under exactly this key, or null.
  const SvValue* find(const SvKey& key) const;

 private:
  friend class SvParser;
  friend class SvStorage;
  // The parts of a table: the values of Int 1 .. list_count_ (the first entries), the other
  // entries, and an index over those (open addressing: a slot holds entry position + 1, 0 is
  // empty), which small tables go without. They follow the table in its block, in that order, so
  // a table costs its parts and 16 bytes; a large table's parts are mappings of their own, whose
  // addresses follow the table instead.
  struct Apart {
    const SvValue* list;
    const SvEntry* entries;
    const std::uint32_t* index;
  };
  const Apart& apart() const { return *reinterpret_cast<const Apart*>(this + 1); }
  const SvValue* list() const { return parts_apart_ ? apart().list : reinterpret_cast<const SvValue*>(this + 1); }
  const SvEntry* entries() const {
    return parts_apart_ ? apart().entries : reinterpret_cast<const SvEntry*>(list() + list_count_);
  }
  const std::uint32_t* index() const {
    if (!indexed_) return nullptr;
    return parts_apart_ ? apart().index : reinterpret_cast<const std::uint32_t*>(entries() + count_);
  }

  std::uint32_t list_count_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t index_mask_ = 0;
  bool indexed_ = false;
  bool parts_apart_ = false;
  // Some key or value in the table owns memory (so freeing the table must look at them).
  bool owns_below_ = false;
};
static_assert(sizeof(SvTable) == 16 && alignof(SvTable) >= alignof(SvEntry));

// Where the document keeps its text, and what frees the memory its values own.
class SvStorage;

// The parse result: top-level variable name to value, ordered by the names' bytes.
class SvDocument {
 public:
  SvDocument();
  SvDocument(SvDocument&&) noexcept;
  SvDocument& operator=(SvDocument&&) noexcept;
  ~SvDocument();

  const std::map<std::string, SvValue, std::less<>>& variables() const { return variables_; }
  // The variable's value, or null when the document does not assign it.
  const SvValue* get(std::string_view name) const;

 private:
  friend class SvParser;
  std::map<std::string, SvValue, std::less<>> variables_;
  std::unique_ptr<SvStorage> storage_;
};

}  // namespace sv
