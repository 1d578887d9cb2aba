#pragma once

// The tree that the SavedVariables reader gives: values, keys, tables and the document that owns
// them. Strings are views: into the document's text when the file wrote them plainly, else into
// the document's own storage. Tables live in that storage too, so a value stays valid exactly as
// long as its document does (a moved document keeps every view valid).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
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
  union {
    bool boolean;
    double number;
    const char* text;
    const SvTable* table;
  } u_{.number = 0};
  std::uint32_t length_ = 0;
  SvKind kind_ = SvKind::Nil;
};

// The key of a table entry. Keys of different kinds never compare equal.
class SvKey {
 public:
  SvKey() = default;
  static SvKey integer(std::int64_t i);
  static SvKey name(std::string_view s);
  static SvKey text(std::string_view s);

  SvKeyKind kind() const { return kind_; }
  bool is_int() const { return kind_ == SvKeyKind::Int; }
  bool is_name() const { return kind_ == SvKeyKind::Name; }
  bool is_text() const { return kind_ == SvKeyKind::Text; }
  std::int64_t as_int() const { return u_.integer; }
  // The text of a Name or a Text key.
  std::string_view as_text() const { return {u_.text, length_}; }

  friend bool operator==(const SvKey& a, const SvKey& b);

 private:
  union {
    std::int64_t integer;
    const char* text;
  } u_{.integer = 0};
  std::uint32_t length_ = 0;
  SvKeyKind kind_ = SvKeyKind::Int;
};

std::size_t sv_key_hash(const SvKey& key);

struct SvEntry {
  SvKey key;
  SvValue value;
};

// A table: its entries in the order of their last assignment, no two with equal keys and none
// with a Nil value. Larger tables carry an index from key to entry, so lookups are not scans.
class SvTable {
 public:
  SvTable() = default;
  SvTable(const SvEntry* entries, std::uint32_t count, const std::uint32_t* index, std::uint32_t index_mask)
      : entries_(entries), count_(count), index_(index), index_mask_(index_mask) {}

  std::span<const SvEntry> entries() const { return {entries_, count_}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  auto begin() const { return entries().begin(); }
  auto end() const { return entries().end(); }

  // The entry's value under exactly this key, or null.
  const SvValue* find(const SvKey& key) const;

 private:
  const SvEntry* entries_ = nullptr;
  std::uint32_t count_ = 0;
  // Open addressing: slot holds entry position + 1, 0 is empty. Null for small tables.
  const std::uint32_t* index_ = nullptr;
  std::uint32_t index_mask_ = 0;
};

// Where the document keeps decoded strings, tables and its text.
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
