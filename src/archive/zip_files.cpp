#include "archive/zip_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/zip_add.h"
#include "archive/zip_entry.h"
#include "fsx/fsx.h"
#include "util/parallel.h"

namespace archive {
namespace {

constexpr std::size_t piece_size = 256 * 1024;
// Deflate looks back at most this far: a piece primed with it compresses as if it followed on.
constexpr std::size_t window = 32 * 1024;

struct Piece {
  std::string in;
  std::string out;
  std::string_view dictionary;
  bool failed = false;
};

// Raw deflate (no zlib header) of one piece, primed with the bytes before it. A piece ends with a
// sync flush: on a byte boundary, with no final block, so the next piece's output follows on.
void deflate_piece(Piece& p, int flush) {
  z_stream z{};
  if (deflateInit2(&z, detail::deflate_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    p.failed = true;
    return;
  }
  if (!p.dictionary.empty() &&
      deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(p.dictionary.data()),
                           static_cast<uInt>(p.dictionary.size())) != Z_OK) {
    p.failed = true;
    deflateEnd(&z);
    return;
  }
  // Room for the worst case and the flush marker; a piece is far below zlib's 32-bit counts.
  p.out.resize(deflateBound(&z, static_cast<uLong>(p.in.size())) + 16);
  z.next_in = reinterpret_cast<Bytef*>(p.in.data());
  z.avail_in = static_cast<uInt>(p.in.size());
  z.next_out = reinterpret_cast<Bytef*>(p.out.data());
  z.avail_out = static_cast<uInt>(p.out.size());
  const int status = deflate(&z, flush);
  p.failed = flush == Z_FINISH ? status != Z_STREAM_END : (status != Z_OK || z.avail_in != 0 || z.avail_out == 0);
  p.out.resize(z.total_out);
  deflateEnd(&z);
}

// One entry's file, read and deflated as libzip asks for the compressed bytes.
struct FileSource {
  std::filesystem::path path;
  int fd = -1;
  std::uint64_t size = 0;  // as the file said when opened; what was read once it is all read
  unsigned workers = 1;

  std::uint64_t done = 0;
  std::uint32_t crc = 0;
  bool at_end = false;    // the file is read to its end
  bool finished = false;  // the final block is out
  std::string before;     // the last bytes read, up to `window`
  std::string pending;
  std::size_t pending_at = 0;

  zip_error_t error{};
  std::string failure;  // the system's text with the path, for a read that failed
  bool zlib_failed = false;

  FileSource() { zip_error_init(&error); }
  ~FileSource() {
    if (fd >= 0) ::close(fd);
    zip_error_fini(&error);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
};

bool read_pieces(FileSource& s, std::vector<Piece>& pieces) {
  for (Piece& p : pieces) {
    p.in.resize(piece_size);
    std::size_t have = 0;
    while (have < piece_size) {
      const ssize_t n = ::read(s.fd, p.in.data() + have, piece_size - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        s.failure = fsx::path_error(errno, s.path).text;
        zip_error_set(&s.error, ZIP_ER_READ, errno);
        return false;
      }
      if (n == 0) {
        s.at_end = true;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    p.in.resize(have);
    s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, reinterpret_cast<const Bytef*>(p.in.data()), have));
    s.done += have;
    if (s.at_end) break;
  }
  return true;
}

// Fills `pending` with the next compressed bytes: a round of pieces, one per worker, or at the
// end the final block. False on a failure, recorded in the source.
bool refill(FileSource& s) {
  s.pending.clear();
  s.pending_at = 0;
  if (s.at_end) {
    Piece last;
    deflate_piece(last, Z_FINISH);
    if (last.failed) {
      s.zlib_failed = true;
      zip_error_set(&s.error, ZIP_ER_ZLIB, 0);
      return false;
    }
    s.pending = std::move(last.out);
    s.finished = true;
    return true;
  }
  std::vector<Piece> pieces(s.workers);
  if (!read_pieces(s, pieces)) return false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view earlier = k == 0 ? std::string_view(s.before) : std::string_view(pieces[k - 1].in);
    pieces[k].dictionary = earlier.substr(earlier.size() - std::min(earlier.size(), window));
  }
  parallel::for_each_index(
      pieces.size(),
      [&](std::size_t k) {
        if (!pieces[k].in.empty()) deflate_piece(pieces[k], Z_SYNC_FLUSH);
        return parallel::Next::more;
      },
      s.workers);
  for (Piece& p : pieces) {
    if (p.failed) {
      s.zlib_failed = true;
      zip_error_set(&s.error, ZIP_ER_ZLIB, 0);
      return false;
    }
    s.pending += p.out;
    if (p.in.size() >= window) {
      s.before.assign(p.in, p.in.size() - window, window);
    } else if (!p.in.empty()) {
      s.before += p.in;
      if (s.before.size() > window) s.before.erase(0, s.before.size() - window);
    }
  }
  return true;
}

// Opens the file for reading: a regular file only (a FIFO could block), never through a link.
std::expected<void, std::string> open_file(FileSource& s) {
  s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (s.fd < 0) return std::unexpected(fsx::path_error(errno, s.path).text);
  struct stat st {};
  if (::fstat(s.fd, &st) != 0) return std::unexpected(fsx::path_error(errno, s.path).text);
  if (!S_ISREG(st.st_mode)) return std::unexpected(fsx::path_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, s.path).text);
  s.size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

void close_file(FileSource& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

zip_int64_t file_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& s = *static_cast<FileSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Each file is open only while its entry is written: a harvest of many files must not run
      // out of descriptors.
      if (auto opened = open_file(s); !opened) {
        s.failure = std::move(opened.error());
        zip_error_set(&s.error, ZIP_ER_OPEN, 0);
        close_file(s);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      std::size_t given = 0;
      auto* out = static_cast<char*>(data);
      while (given < length) {
        if (s.pending_at == s.pending.size()) {
          if (s.finished) break;
          if (!refill(s)) return -1;
          continue;
        }
        const std::size_t n = std::min<std::size_t>(length - given, s.pending.size() - s.pending_at);
        std::memcpy(out + given, s.pending.data() + s.pending_at, n);
        s.pending_at += n;
        given += n;
      }
      return static_cast<zip_int64_t>(given);
    }
    case ZIP_SOURCE_CLOSE:
      close_file(s);
      return 0;
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // The CRC is known once the whole file went through; libzip asks again after the data.
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | (s.finished ? ZIP_STAT_CRC : 0);
      st->size = s.finished ? s.done : s.size;
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = s.crc;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

std::expected<void, ZipWriteError> write_zip_files(zip_t* opened, const std::vector<ZipFileInput>& entries,
                                                   unsigned workers) {
  std::unique_ptr<zip_t, ZipDiscard> archive(opened);
  // Outlive the archive's sources, which read them until zip_close.
  std::vector<std::unique_ptr<FileSource>> sources;
  for (const ZipFileInput& e : entries) {
    auto s = std::make_unique<FileSource>();
    s->path = e.file;
    s->workers = std::max(1u, workers);
    // Opened once here so that a file that cannot be read fails before anything is written, and so
    // that its size is known; it is opened again while its entry is written.
    auto opened_file = open_file(*s);
    close_file(*s);
    if (!opened_file) return std::unexpected(ZipWriteError{false, e.name, std::move(opened_file.error()), true});
    sources.push_back(std::move(s));
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    zip_source_t* source = zip_source_function(archive.get(), file_source, sources[k].get());
    if (source == nullptr) return std::unexpected(ZipWriteError{false, entries[k].name, zip_strerror(archive.get())});
    if (auto added = detail::add_entry(archive.get(), entries[k].name, source); !added) {
      return std::unexpected(ZipWriteError{false, entries[k].name, std::move(added.error())});
    }
  }
  if (zip_close(archive.get()) != 0) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (!sources[k]->failure.empty()) return std::unexpected(ZipWriteError{false, entries[k].name, sources[k]->failure, true});
      if (sources[k]->zlib_failed) {
        return std::unexpected(ZipWriteError{true, entries[k].name, zip_error_strerror(&sources[k]->error)});
      }
    }
    return std::unexpected(ZipWriteError{false, {}, zip_strerror(archive.get())});
  }
  archive.release();  // closed
  return {};
}

}  // namespace archive
