#pragma once

// Reading an open file at any offset in large pieces. The zip reader asks for a few KiB at a time
// and seeks before most reads; one read call per piece of the file keeps that from costing a
// system call each.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

namespace archive {

// The bytes one read call takes from the file.
inline constexpr std::size_t file_piece = 262'144;

struct PieceReadError {
  int errno_value = 0;  // 0: the file ended before the size it had when it was opened
};

// Reads the file open on `fd` (borrowed, never closed here) as it was `size` bytes long. A piece
// is read with pread, so the descriptor's own offset is neither used nor moved.
class FilePieces {
 public:
  FilePieces(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t size() const { return size_; }

  // Copies bytes from `offset` into `out`: what the held piece has there, else the piece read
  // from `offset` (straight into `out`, when `out` is at least a piece long). Gives how many were
  // copied, fewer than asked where the held piece ends, 0 only at or past `size`. A file cut short
  // since it was opened fails, with an errno value of 0.
  std::expected<std::size_t, PieceReadError> read_at(std::uint64_t offset, std::span<char> out);

 private:
  int fd_;
  std::uint64_t size_;
  std::unique_ptr<char[]> piece_;
  std::uint64_t piece_start_ = 0;
  std::size_t piece_length_ = 0;
};

}  // namespace archive
