#include "sv/value.h"

#include <cstring>

#include "sv/key_hash.h"
#include "sv/storage.h"

namespace sv {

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

SvKey SvKey::text(std::string_view s) {
  SvKey k = name(s);
  k.kind_ = SvKeyKind::Text;
  return k;
}

bool operator==(const SvKey& a, const SvKey& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == SvKeyKind::Int) return a.u_.integer == b.u_.integer;
  return a.as_text() == b.as_text();
}

std::size_t sv_key_hash(const SvKey& key) {
  if (key.is_int()) return keyed_hash(static_cast<std::uint64_t>(key.as_int()));
  const std::uint64_t h = keyed_hash(key.as_text());
  return key.is_name() ? h : h ^ 0x9e3779b97f4a7c15ULL;
}

const SvValue* SvTable::find(const SvKey& key) const {
  if (index_ == nullptr) {
    for (const SvEntry& e : entries())
      if (e.key == key) return &e.value;
    return nullptr;
  }
  for (std::size_t slot = sv_key_hash(key) & index_mask_;; slot = (slot + 1) & index_mask_) {
    const std::uint32_t at = index_[slot];
    if (at == 0) return nullptr;
    if (entries_[at - 1].key == key) return &entries_[at - 1].value;
  }
}

SvDocument::SvDocument() = default;
SvDocument::SvDocument(SvDocument&&) noexcept = default;
SvDocument& SvDocument::operator=(SvDocument&&) noexcept = default;
SvDocument::~SvDocument() = default;

const SvValue* SvDocument::get(std::string_view name) const {
  const auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

std::string_view SvStorage::keep(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = allocate<char>(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

void* SvStorage::allocate_bytes(std::size_t size, std::size_t align) {
  constexpr std::size_t block = 256 * 1024;
  auto fits = [&] {
    const std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    return next_ != nullptr && pad + size <= left_ ? pad : std::size_t(-1);
  };
  std::size_t pad = fits();
  if (pad == std::size_t(-1)) {
    if (size + align > block / 4) {
      // A large piece gets a block of its own, so the current block's rest is not wasted.
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size + align));
      std::byte* p = blocks_.back().get();
      p += (align - reinterpret_cast<std::uintptr_t>(p) % align) % align;
      return p;
    }
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block));
    next_ = blocks_.back().get();
    left_ = block;
    pad = fits();
  }
  std::byte* p = next_ + pad;
  next_ = p + size;
  left_ -= pad + size;
  return p;
}

}  // namespace sv
