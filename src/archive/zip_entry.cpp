#include "archive/zip_entry.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace archive {
namespace {

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

}  // namespace

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

namespace {

// Reads at most `declared` + 1 bytes, so that a stream longer than declared is seen without being
// read on; `place(got)` gives where the bytes after the first `got` go and how many fit there, and
// `took` sees each piece read.
template <class Place, class Took>
std::expected<std::uint64_t, EntryReadError> read_capped(zip_t* archive, zip_uint64_t index, std::uint64_t declared,
                                                         Place place, Took took) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::unexpected(EntryReadError{EntryReadFailure::open, zip_strerror(archive)});
  const std::uint64_t limit = declared + 1;
  std::uint64_t got = 0;
  while (got < limit) {
    const auto [at, room] = place(got);
    const zip_int64_t n = zip_fread(entry.get(), at, std::min<std::uint64_t>(room, limit - got));
    if (n < 0) return std::unexpected(EntryReadError{EntryReadFailure::read, zip_file_strerror(entry.get())});
    if (n == 0) break;
    took(std::string_view(at, static_cast<std::size_t>(n)));
    got += static_cast<std::uint64_t>(n);
  }
  if (got > declared) return std::unexpected(EntryReadError{EntryReadFailure::too_long, {}});
  if (got < declared) return std::unexpected(EntryReadError{EntryReadFailure::too_short, {}});
  return got;
}

}  // namespace

std::expected<std::size_t, EntryReadError> read_entry_into(zip_t* archive, zip_uint64_t index,
                                                           std::uint64_t declared, char* buffer) {
  const auto place = [&](std::uint64_t got) {
    return std::pair{buffer + got, static_cast<std::uint64_t>(declared) + 1 - got};
  };
  auto got = read_capped(archive, index, declared, place, [](std::string_view) {});
  if (!got) return std::unexpected(std::move(got.error()));
  return static_cast<std::size_t>(*got);
}

std::expected<std::uint64_t, EntryReadError> read_entry_through(zip_t* archive, zip_uint64_t index,
                                                                std::uint64_t declared, std::span<char> room,
                                                                const std::function<void(std::string_view)>& take) {
  const auto place = [&](std::uint64_t) { return std::pair{room.data(), static_cast<std::uint64_t>(room.size())}; };
  return read_capped(archive, index, declared, place, take);
}

std::expected<std::string, EntryReadError> read_entry_capped(zip_t* archive, zip_uint64_t index,
                                                             std::uint64_t declared) {
  // The room is left as it comes: filling it first would write every byte twice, and only the
  // bytes read are kept.
  std::string content;
  std::optional<EntryReadError> failed;
  content.resize_and_overwrite(static_cast<std::size_t>(declared) + 1, [&](char* buffer, std::size_t) {
    auto got = read_entry_into(archive, index, declared, buffer);
    if (got) return *got;
    failed = std::move(got.error());
    return std::size_t{0};
  });
  if (failed) return std::unexpected(std::move(*failed));
  return content;
}

}  // namespace archive
