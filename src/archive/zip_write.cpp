/*
 * Builds zip archives from entries held in memory. write_zip deflates every entry on worker
 * threads before adding any, stops at the first entry whose deflate failed, then adds each through
 * a function source that gives libzip the ready compressed bytes with their sizes and CRC, and
 * closes the archive. build_zip opens an archive over an empty memory buffer, runs write_zip on it
 * and copies the finished bytes out.
 */
#include "archive/zip_write.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "archive/zip_add.h"
#include "archive/zip_entry.h"
#include "util/parallel.h"

namespace archive {
namespace {

using detail::deflate_level;

// One entry deflated ahead of time. libzip writes an entry whose source reports it as already
// deflated (with its sizes and CRC) as it is.
struct Deflated {
  // The raw deflate stream, first sized to deflateBound and then cut to what deflate produced.
  std::string data;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::size_t offset = 0;
  zip_error_t error{};
  bool failed = false;

  ~Deflated() { zip_error_fini(&error); }
};

// zlib counts in 32 bits; an entry past that is fed in pieces (one call does for the rest).
uInt piece(std::size_t left) { return static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max())); }

void deflate_entry(std::string_view bytes, Deflated& out) {
  out.size = bytes.size();
  const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
  // CRC-32 of the uncompressed bytes, as the zip directory records it; crc32_z takes a size_t
  // length, so one call covers any size.
  out.crc = static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), in, bytes.size()));
  z_stream z{};
  // Raw deflate (negative window bits): the zip format carries no zlib header.
  if (deflateInit2(&z, deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    out.failed = true;
    return;
  }
  // deflateBound is the most deflate can produce for this input, so the output room is never too
  // small.
  out.data.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = const_cast<Bytef*>(in);
  z.next_out = reinterpret_cast<Bytef*>(out.data.data());
  std::size_t left_in = bytes.size();
  std::size_t left_out = out.data.size();
  int status = Z_OK;
  // Each pass offers at most the uInt maximum of input and output, and asks for Z_FINISH only when
  // the rest of the input fits. With 5368709120 bytes, the first pass gives 4294967295 with
  // Z_NO_FLUSH, the next the remaining 1073741825 with Z_FINISH.
  while (status == Z_OK) {
    const uInt take_in = piece(left_in);
    const uInt take_out = piece(left_out);
    z.avail_in = take_in;
    z.avail_out = take_out;
    status = deflate(&z, take_in == left_in ? Z_FINISH : Z_NO_FLUSH);
    left_in -= take_in - z.avail_in;
    left_out -= take_out - z.avail_out;
  }
  // Anything but a clean stream end counts as failed.
  out.failed = status != Z_STREAM_END;
  out.data.resize(z.total_out);
  deflateEnd(&z);
}

zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& d = *static_cast<Deflated*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      d.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Hands out the compressed bytes from the read position; at the end this gives 0.
      const std::size_t n = std::min<std::size_t>(length, d.data.size() - d.offset);
      std::memcpy(data, d.data.data() + d.offset, n);
      d.offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Sizes, method and CRC are all known up front: size is the uncompressed length, comp_size
      // the stored deflate length.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
      st->size = d.size;
      st->comp_size = d.data.size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d.crc;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&d.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

ZipWriteError failure(std::string entry, const char* text) { return ZipWriteError{false, std::move(entry), text}; }

}  // namespace

std::expected<void, ZipWriteError> write_zip(zip_t* opened, const std::vector<ZipInput>& entries, unsigned workers) {
  std::unique_ptr<zip_t, ZipDiscard> archive(opened);
  // Outlives the archive's sources, which read it until zip_close.
  std::vector<Deflated> deflated(entries.size());
  // Each index writes only its own slot of `deflated`, so the tasks share no state.
  parallel::for_each_index(
      entries.size(),
      [&](std::size_t k) {
        deflate_entry(entries[k].bytes, deflated[k]);
        return parallel::Next::more;
      },
      workers);
  // Checked before any entry is added; the error names the entry and carries libzip's text for a
  // zlib failure.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (deflated[k].failed) {
      zip_error_t zlib_error;
      zip_error_init_with_code(&zlib_error, ZIP_ER_ZLIB);
      ZipWriteError e{true, std::string(entries[k].name), zip_error_strerror(&zlib_error)};
      zip_error_fini(&zlib_error);
      return std::unexpected(std::move(e));
    }
  }

  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::string name(entries[k].name);
    zip_error_init(&deflated[k].error);
    zip_source_t* source = zip_source_function(archive.get(), deflated_source, &deflated[k]);
    if (source == nullptr) return std::unexpected(failure(std::move(name), zip_strerror(archive.get())));
    if (auto added = detail::add_entry(archive.get(), name, source); !added) {
      return std::unexpected(ZipWriteError{false, std::move(name), std::move(added.error())});
    }
  }
  // A failed close names no entry; the unique_ptr then still discards the archive.
  if (zip_close(archive.get()) != 0) return std::unexpected(failure({}, zip_strerror(archive.get())));
  // zip_close freed the archive on success, so the discard must not run.
  archive.release();  // closed
  return {};
}

std::expected<std::string, ZipWriteError> build_zip(const std::vector<ZipInput>& entries, unsigned workers) {
  zip_error_t error;
  zip_error_init(&error);
  const auto fail = [&] {
    ZipWriteError e = failure({}, zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(std::move(e));
  };
  // An empty, growable memory buffer that the archive writes into.
  Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) return fail();
  // The archive takes a reference; keep ours to read the finished bytes.
  zip_source_keep(buffer.get());
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(buffer.get());  // the reference the archive did not take
    return fail();
  }
  zip_error_fini(&error);
  // write_zip now owns the archive and discards it on failure; `buffer` still frees our reference
  // on return.
  if (auto written = write_zip(archive, entries, workers); !written) return std::unexpected(std::move(written.error()));

  zip_stat_t st;
  if (zip_source_stat(buffer.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) != 0) {
    return std::unexpected(failure({}, zip_error_strerror(zip_source_error(buffer.get()))));
  }
  std::string out(static_cast<std::size_t>(st.size), '\0');
  // One read is expected to return the whole archive; a short read fails.
  const zip_int64_t got = zip_source_read(buffer.get(), out.data(), out.size());
  zip_source_close(buffer.get());
  if (got < 0 || static_cast<std::uint64_t>(got) != st.size) {
    return std::unexpected(failure({}, zip_error_strerror(zip_source_error(buffer.get()))));
  }
  return out;
}

}  // namespace archive
