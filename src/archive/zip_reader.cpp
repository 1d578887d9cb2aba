/*
 * Opens a zip for reading through a libzip function source over a descriptor the caller already
 * opened. The source keeps its own offset: reads go through FilePieces from that offset, seek and
 * tell only move or report it, and stat gives the size and modification time taken once from
 * fstat. open_zip_for_reading puts the state on the heap and hands it to the source, whose FREE
 * command deletes it; the descriptor is closed there only once the archive has opened.
 */
#include "archive/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "archive/file_pieces.h"

namespace archive {
namespace {

struct DescriptorSource {
  DescriptorSource(int descriptor, std::uint64_t size, time_t modified)
      : fd(descriptor), file(descriptor, size), mtime(modified) {
    zip_error_init(&error);
  }
  ~DescriptorSource() {
    if (owns_fd) ::close(fd);
    zip_error_fini(&error);
  }
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;

  int fd;
  FilePieces file;
  time_t mtime;
  std::uint64_t offset = 0;
  zip_error_t error;
  bool owns_fd = false;  // set once the archive is open: until then a failure leaves `fd` to the caller
};

// Reads from the tracked offset and advances it by the bytes got; a failure with errno 0 is
// reported as an end of file, any other as a read error carrying that errno.
zip_int64_t read_source(DescriptorSource& s, void* data, zip_uint64_t length) {
  auto got = s.file.read_at(s.offset, std::span(static_cast<char*>(data), static_cast<std::size_t>(length)));
  if (!got) {
    const int errno_value = got.error().errno_value;
    zip_error_set(&s.error, errno_value == 0 ? ZIP_ER_EOF : ZIP_ER_READ, errno_value);
    return -1;
  }
  s.offset += *got;
  return static_cast<zip_int64_t>(*got);
}

zip_int64_t descriptor_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& s = *static_cast<DescriptorSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      s.offset = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read_source(s, data, length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      st->size = s.file.size();
      st->mtime = s.mtime;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_FREE:
      // The state was made with new in open_zip_for_reading; nothing may touch it after this
      // command.
      delete &s;
      return 0;
    case ZIP_SOURCE_SEEK: {
      // Turns libzip's seek request in `data` into an absolute offset within the file size; a
      // refused request sets the error and fails.
      const zip_int64_t to = zip_source_seek_compute_offset(s.offset, s.file.size(), data, length, &s.error);
      if (to < 0) return -1;
      s.offset = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s.offset);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      // An empty file is no archive to read.
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

std::expected<ReadArchive, std::string> open_zip_for_reading(int fd) {
  zip_error_t error;
  zip_error_init(&error);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    zip_error_set(&error, ZIP_ER_OPEN, errno);
    return std::unexpected(error_text(error));
  }
  auto* state = new DescriptorSource(fd, static_cast<std::uint64_t>(info.st_size), info.st_mtime);
  zip_source_t* source = zip_source_function_create(descriptor_source, state, &error);
  if (source == nullptr) {
    // No source holds the state yet, so it is deleted here; owns_fd is false, so `fd` stays open
    // for the caller.
    delete state;
    return std::unexpected(error_text(error));
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    // Freeing the source sends it FREE, which deletes the state; owns_fd is still false there, so
    // `fd` is left open.
    zip_source_free(source);
    return std::unexpected(error_text(error));
  }
  // From here the state lives as long as the archive, and its last act closes the descriptor.
  state->owns_fd = true;
  zip_error_fini(&error);
  return ReadArchive(zip);
}

}  // namespace archive
