/*
 * Provides the whole-page anonymous mappings that large arrays live in, and frees what strings and
 * tables own. release works from the inside out: first the values and keys a table owns below it,
 * then its separately mapped parts, then the table's own block.
 */
#include "sv/storage.h"

#include <sys/mman.h>
#include <unistd.h>

namespace sv {

std::size_t mapped_size(std::size_t bytes) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes gives (5000 + 4095) / 4096 * 4096 =
  // 8192.
  return (bytes + page - 1) / page * page;
}

void* map_block(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void* remap_block(void* block, std::size_t size, std::size_t new_size) {
  void* p = mremap(block, size, new_size, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void unmap_block(void* block, std::size_t size) { munmap(block, size); }

SvKey SvStorage::name_key(const SvValue& string) {
  SvKey k = SvKey::name(string.as_string());
  // The key points at the string's bytes, so ownership moves to it; releasing both the key and the
  // string would free those bytes twice.
  k.owned_ = string.owned_;
  return k;
}

void SvStorage::release(const SvKey& key) {
  if (key.owned_) std::free(const_cast<char*>(key.u_.text));
}

void SvStorage::release(const SvValue& value) {
  if (!value.owned_) return;
  if (value.kind_ == SvKind::String) {
    std::free(const_cast<char*>(value.u_.text));
    return;
  }
  const SvTable* t = value.u_.table;
  if (t->owns_below_) {
    const SvValue* list = t->list();
    const SvEntry* entries = t->entries();
    for (std::size_t i = 0; i < t->list_count_; ++i) release(list[i]);
    for (std::size_t i = 0; i < t->count_; ++i) {
      release(entries[i].key);
      release(entries[i].value);
    }
  }
  if (t->parts_apart_) {
    const auto unmap = [](const void* part, std::size_t bytes) {
      if (part != nullptr) unmap_block(const_cast<void*>(part), mapped_size(bytes));
    };
    // Each part is unmapped at its size rounded to whole pages; a null part held nothing and was
    // never mapped.
    unmap(t->list(), t->list_count_ * sizeof(SvValue));
    unmap(t->entries(), t->count_ * sizeof(SvEntry));
    unmap(t->index(), (std::size_t{t->index_mask_} + 1) * sizeof(std::uint32_t));
  }
  std::free(const_cast<SvTable*>(t));
}

const SvTable& SvStorage::empty_table() {
  static const SvTable empty;
  return empty;
}

}  // namespace sv
