#include "archive/zip_entry.h"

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

std::expected<std::size_t, EntryReadError> read_entry_into(zip_t* archive, zip_uint64_t index,
                                                           std::uint64_t declared, char* buffer) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return std::unexpected(EntryReadError{EntryReadFailure::open, zip_strerror(archive)});
  const std::size_t limit = static_cast<std::size_t>(declared) + 1;
  std::size_t got = 0;
  while (got < limit) {
    const zip_int64_t n = zip_fread(entry.get(), buffer + got, limit - got);
    if (n < 0) return std::unexpected(EntryReadError{EntryReadFailure::read, zip_file_strerror(entry.get())});
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > declared) return std::unexpected(EntryReadError{EntryReadFailure::too_long, {}});
  if (got < declared) return std::unexpected(EntryReadError{EntryReadFailure::too_short, {}});
  return got;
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
