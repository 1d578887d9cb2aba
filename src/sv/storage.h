#pragma once

// The document's own memory: its text, and the blocks its decoded strings and tables live in.
// Every block belongs to exactly one place in the tree (a variable, a table entry's key or value),
// and is freed when that place is replaced or the document goes.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "sv/value.h"

namespace sv {

class SvStorage {
 public:
  explicit SvStorage(std::string text) : text_(std::move(text)) {}
  SvStorage(const SvStorage&) = delete;
  SvStorage& operator=(const SvStorage&) = delete;

  std::string_view text() const { return text_; }

  // A string of the document's own of `size` bytes, which `fill(p)` writes at p; a plain view
  // when empty. A converted text is written straight into the block that keeps it.
  template <class Fill>
  static SvValue owned_string(std::size_t size, Fill&& fill) {
    if (size == 0) return SvValue::string({});
    char* p = static_cast<char*>(std::malloc(size));
    if (p == nullptr) throw std::bad_alloc();
    fill(p);
    SvValue v = SvValue::string({p, size});
    v.owned_ = true;
    return v;
  }
  // A Name key taking over the string's bytes, which it then owns if the string did.
  static SvKey name_key(const SvValue& string);

  // Frees what the value or key owns, tables with everything in them.
  static void release(const SvValue& value);
  static void release(const SvKey& key);
  // The table of no entries that every empty table is: it owns nothing.
  static const SvTable& empty_table();

 private:
  std::string text_;
};

// Large arrays live in mappings of their own: they grow by moving their pages rather than copying
// them, and go back to the system whole when freed, whatever the allocator does with the memory
// it was given back before.
inline constexpr std::size_t mapped_from = std::size_t{1} << 20;
// The bytes of a mapping that holds `bytes`: whole pages.
std::size_t mapped_size(std::size_t bytes);
// Each fails with std::bad_alloc.
void* map_block(std::size_t size);
void* remap_block(void* block, std::size_t size, std::size_t new_size);
void unmap_block(void* block, std::size_t size);

// A growing array of a trivially copyable T in memory of its own: from the allocator while it is
// small, in a mapping of its own once it is large. `release_mapped` hands the array, trimmed to
// its size, to a new owner.
template <class T>
class GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T>);
  static_assert(4096 % sizeof(T) == 0);

 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer() { dispose(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  void push_back(const T& item) {
    if (size_ == capacity_) reserve(capacity_ < 8 ? 8 : capacity_ * 2);
    data_[size_++] = item;
  }
  void pop_back() { --size_; }
  void erase(std::size_t i) {
    std::memmove(data_ + i, data_ + i + 1, (size_ - i - 1) * sizeof(T));
    --size_;
  }
  // Keeps the room for the next use.
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    const std::size_t bytes = n * sizeof(T);
    if (!mapped_ && bytes < mapped_from) {
      void* p = std::realloc(data_, bytes);
      if (p == nullptr) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      capacity_ = n;
      return;
    }
    const std::size_t size = mapped_size(bytes);
    if (mapped_) {
      data_ = static_cast<T*>(remap_block(data_, mapped_size(capacity_ * sizeof(T)), size));
    } else {
      void* p = map_block(size);
      if (size_ > 0) std::memcpy(p, data_, size_ * sizeof(T));
      std::free(data_);
      data_ = static_cast<T*>(p);
      mapped_ = true;
    }
    capacity_ = size / sizeof(T);
  }
  void swap(GrowBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
  }
  // The array, trimmed to its size, in a mapping of its own that the caller frees with
  // unmap_block(p, mapped_size(size() * sizeof(T))); null when empty. The buffer is left empty.
  T* release_mapped() {
    T* p = nullptr;
    if (size_ > 0) {
      const std::size_t size = mapped_size(size_ * sizeof(T));
      if (mapped_) {
        p = static_cast<T*>(remap_block(data_, mapped_size(capacity_ * sizeof(T)), size));
      } else {
        p = static_cast<T*>(map_block(size));
        std::memcpy(p, data_, size_ * sizeof(T));
        std::free(data_);
      }
    } else {
      dispose();
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    mapped_ = false;
    return p;
  }

 private:
  void dispose() {
    if (mapped_) unmap_block(data_, mapped_size(capacity_ * sizeof(T)));
    else std::free(data_);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace sv
