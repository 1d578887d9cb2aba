#pragma once

// The document's own memory: its text, and an arena for the strings the parser had to decode and
// for every table. Nothing is freed before the document goes, so one bump pointer serves.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

class SvStorage {
 public:
  explicit SvStorage(std::string text) : text_(std::move(text)) {}
  SvStorage(const SvStorage&) = delete;
  SvStorage& operator=(const SvStorage&) = delete;

  std::string_view text() const { return text_; }

  // Uninitialised room for `count` objects of a trivially copyable T.
  template <class T>
  T* allocate(std::size_t count) {
    return static_cast<T*>(allocate_bytes(count * sizeof(T), alignof(T)));
  }

  // A copy of the bytes that lives as long as the storage.
  std::string_view keep(std::string_view bytes);

 private:
  void* allocate_bytes(std::size_t size, std::size_t align);

  std::string text_;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace sv
