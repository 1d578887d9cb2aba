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

  // A string of the document's own holding a copy of the bytes; a plain view when empty.
  static SvValue owned_string(std::string_view bytes);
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

// A growing array of a trivially copyable T in memory of its own. Growth goes through realloc,
// which for a large array moves its pages rather than copying them, and `release` hands the
// array, trimmed to its size, to a new owner.
template <class T>
class GrowBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer() { std::free(data_); }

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
  void swap(GrowBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  // Keeps the room for the next use.
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    void* p = std::realloc(data_, n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }
  // The array, trimmed to its size, for the caller to free; the buffer is left empty.
  T* release() {
    T* p = data_;
    if (size_ == 0) {
      std::free(p);
      p = nullptr;
    } else if (size_ < capacity_) {
      if (void* trimmed = std::realloc(p, size_ * sizeof(T))) p = static_cast<T*>(trimmed);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sv
