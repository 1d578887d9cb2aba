/*
 * Builds the tagged values and keys the parser stores, compares and hashes keys, and looks keys up
 * in tables. A table keeps Int keys 1 to list_count_ in a dense list. Its other keys sit in an
 * entry array, found either by scanning in order or through an open-addressed index of entry
 * positions plus one, where 0 marks an empty slot. Equality and hashing agree: keys of different
 * kinds never match, and all NaNs count as one key. SvDocument owns its top-level variables and
 * releases them when it is destroyed or assigned over.
 */
#include "sv/value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "sv/key_hash.h"
#include "sv/storage.h"
#include "sv/sv.h"

namespace sv {

// A list item takes a value's size, and an entry a key's and a value's.
static_assert(sizeof(SvValue) == 16 && sizeof(SvKey) == 16 && sizeof(SvEntry) == 32);

SvValue SvValue::boolean(bool b) {
  SvValue v;
  v.kind_ = SvKind::Bool;
  v.u_.boolean = b;
  return v;
}

SvValue SvValue::number(double d) {
  SvValue v;
  v.kind_ = SvKind::Number;
  v.u_.number = d;
  return v;
}

SvValue SvValue::string(std::string_view s) {
  SvValue v;
  v.kind_ = SvKind::String;
  v.u_.text = s.data();
  v.length_ = static_cast<std::uint32_t>(s.size());
  return v;
}

SvValue SvValue::table(const SvTable* t) {
  SvValue v;
  v.kind_ = SvKind::Table;
  v.u_.table = t;
  return v;
}

SvKey SvKey::integer(std::int64_t i) {
  SvKey k;
  k.kind_ = SvKeyKind::Int;
  k.u_.integer = i;
  return k;
}

SvKey SvKey::name(std::string_view s) {
  SvKey k;
  k.kind_ = SvKeyKind::Name;
  k.u_.text = s.data();
  k.length_ = static_cast<std::uint32_t>(s.size());
  return k;
}

namespace {

// The number whose plain decimal text `s` is, if it is one.
std::optional<double> number_of_text(std::string_view s) {
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "inf") return std::numeric_limits<double>::infinity();
  if (s == "-inf") return -std::numeric_limits<double>::infinity();
  // Only text that starts with '-' or a digit can be a number's plain text, so "+1" and " 1" are
  // turned away before from_chars.
  if (s.empty() || !(s[0] == '-' || (s[0] >= '0' && s[0] <= '9'))) return std::nullopt;
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
  // The text must be exactly what sv_number_text gives back, so "1.50" and "01" are not numbers
  // and stay plain text.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || sv_number_text(d) != s) return std::nullopt;
  return d;
}

}  // namespace

SvKey SvKey::text(std::string_view s) {
  // Texts of numbers that are not integral or not finite are the only ones a number key can
  // have; every other text is kept as it is.
  if (const auto d = number_of_text(s); d && !(std::isfinite(*d) && *d == std::trunc(*d))) return number_text(*d);
  // For example, "1.5" becomes a number-text key for 1.5 and so equals the key that the number 1.5
  // gives, while "3" and "x" stay Text.
  SvKey k = name(s);
  k.kind_ = SvKeyKind::Text;
  return k;
}

SvKey SvKey::number_text(double d) {
  SvKey k;
  k.kind_ = SvKeyKind::Text;
  k.number_ = true;
  k.u_.number = d;
  return k;
}

bool operator==(const SvKey& a, const SvKey& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == SvKeyKind::Int) return a.u_.integer == b.u_.integer;
  if (a.number_ != b.number_) return false;
  // Every NaN has the text "NaN".
  if (a.number_) return a.u_.number == b.u_.number || (std::isnan(a.u_.number) && std::isnan(b.u_.number));
  return a.as_text() == b.as_text();
}

std::size_t sv_key_hash(const SvKey& key) {
  if (key.is_int()) return keyed_hash(static_cast<std::uint64_t>(key.as_int()));
  if (key.is_number_text()) {
    const double d = key.as_number();
    // Every NaN hashes as the one quiet-NaN bit pattern, so NaNs that compare equal land in the
    // same slot; the xor keeps these hashes apart from Int keys with the same bits.
    return keyed_hash(std::isnan(d) ? std::uint64_t{0x7ff8000000000000} : std::bit_cast<std::uint64_t>(d)) ^
           0x6a09e667f3bcc909ULL;
  }
  const std::uint64_t h = keyed_hash(key.as_text());
  // Name and Text keys with the same text hash apart, just as operator== never equates different
  // kinds.
  return key.is_name() ? h : h ^ 0x9e3779b97f4a7c15ULL;
}

const SvValue* SvTable::find(const SvKey& key) const {
  // Int keys 1 to list_count_ sit at list index key - 1: with three list items, key 2 is list()[1]
  // and key 4 is looked for among the entries.
  if (key.is_int() && key.as_int() >= 1 && static_cast<std::uint64_t>(key.as_int()) <= list_count_)
    return &list()[key.as_int() - 1];
  const SvEntry* entries = this->entries();
  const std::uint32_t* index = this->index();
  if (index == nullptr) {
    // Without an index, entries are scanned in order, so the first equal key wins.
    for (std::size_t i = 0; i < count_; ++i)
      if (entries[i].key == key) return &entries[i].value;
    return nullptr;
  }
  // Linear probing from the hash's low bits ends only at an empty slot or a match, so the index
  // must always keep at least one slot at 0.
  for (std::size_t slot = sv_key_hash(key) & index_mask_;; slot = (slot + 1) & index_mask_) {
    const std::uint32_t at = index[slot];
    if (at == 0) return nullptr;
    if (entries[at - 1].key == key) return &entries[at - 1].value;
  }
}

SvDocument::SvDocument() = default;

SvDocument::SvDocument(SvDocument&& other) noexcept
    : variables_(std::move(other.variables_)), storage_(std::move(other.storage_)) {
  // Emptied so that the moved-from document's destructor releases nothing this one now owns.
  other.variables_.clear();
}

SvDocument& SvDocument::operator=(SvDocument&& other) noexcept {
  if (this == &other) return *this;
  // This document's own values are released before it takes over the other's.
  for (const auto& [name, value] : variables_) SvStorage::release(value);
  variables_ = std::move(other.variables_);
  other.variables_.clear();
  storage_ = std::move(other.storage_);
  return *this;
}

SvDocument::~SvDocument() {
  for (const auto& [name, value] : variables_) SvStorage::release(value);
}

const SvValue* SvDocument::get(std::string_view name) const {
  const auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

}  // namespace sv
