#include "archive/file_pieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace archive {
namespace {

// One read call of up to `length` bytes at `offset`, none of which lie past the file's size.
std::expected<std::size_t, PieceReadError> read_once(int fd, char* at, std::size_t length, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, at, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(PieceReadError{errno});
    if (n == 0) return std::unexpected(PieceReadError{0});
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

std::expected<std::size_t, PieceReadError> FilePieces::read_at(std::uint64_t offset, std::span<char> out) {
  if (offset >= size_ || out.empty()) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
  const bool held = offset >= piece_start_ && offset - piece_start_ < piece_length_;
  if (!held) {
    if (wanted >= file_piece) return read_once(fd_, out.data(), wanted, offset);
    if (!piece_) piece_ = std::make_unique_for_overwrite<char[]>(file_piece);
    // Forgotten first, so a failed read leaves nothing stale behind as held.
    piece_length_ = 0;
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(file_piece, size_ - offset));
    auto got = read_once(fd_, piece_.get(), length, offset);
    if (!got) return std::unexpected(got.error());
    piece_start_ = offset;
    piece_length_ = *got;
  }
  const std::size_t within = static_cast<std::size_t>(offset - piece_start_);
  const std::size_t n = std::min(wanted, piece_length_ - within);
  std::memcpy(out.data(), piece_.get() + within, n);
  return n;
}

}  // namespace archive
