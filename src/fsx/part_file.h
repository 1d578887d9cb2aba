#pragma once

// The ".part" file a download is written into before it is renamed over its target.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "fsx/file_error.h"
#include "fsx/io.h"
#include "fsx/sha256.h"

namespace fsx {

namespace fs = std::filesystem;

inline constexpr char part_suffix[] = ".part";

// What a part file was given: its size and the SHA-256 of its bytes, taken as they were written,
// so that the check of a fresh download needs no second pass over the file.
struct WrittenDigest {
  std::uint64_t size = 0;
  std::string sha256;
};

// "<target>.part".
fs::path part_path(const fs::path& target);

// Owns the descriptor of one part file (the module's own descriptor type); closed without
// flushing when dropped. Every failure carries the part file's path in its text.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  const fs::path& path() const { return path_; }
  bool is_open() const { return fd_.get() >= 0; }

  // Created or truncated, never through a link: a planted link must not make a download
  // overwrite another file.
  std::expected<void, FileError> open();

  // Writes the whole piece, retrying short and interrupted writes.
  std::expected<void, FileError> write(std::string_view bytes);

  // Of everything written so far; the digest then starts anew.
  WrittenDigest finish_digest();

  // Flushes the data to the disk (when asked) and closes; a late write error surfaces here.
  enum class Flush { no, yes };
  std::expected<void, FileError> close(Flush flush);

  void close_quietly();

 private:
  fs::path path_;
  io::Fd fd_;
  Sha256 digest_;
  std::uint64_t size_ = 0;
};

}  // namespace fsx
