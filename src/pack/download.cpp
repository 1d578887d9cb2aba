#include "pack/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "commands/results.h"
#include "fsx/fsx.h"
#include "fsx/sha256.h"
#include "install/durable.h"
#include "net/http_client.h"
#include "pack/messages.h"

namespace pack {
namespace {

// The pack is large and may come over a slow line: a short limit for the connection, a long one
// for every wait after it, none for the whole body.
net::TimeLimits pack_limits() {
  using std::chrono::seconds;
  return net::TimeLimits{.connect = seconds(30), .response = seconds(7200), .body_whole = seconds(0),
                         .body_wait = seconds(7200)};
}

void send_progress(const commands::EventSink& events, const std::string& id, std::string_view phase,
                   std::uint64_t done, std::uint64_t total) {
  if (!events) return;
  Json payload = Json::object();
  commands::json_put_str(payload, "id", id);
  commands::json_put_str(payload, "phase", phase);
  commands::json_put_u64(payload, "done", done);
  commands::json_put_u64(payload, "total", total);
  events(progress_event, jsonw::compact(payload));
}

// The ".part" file being written; closed (without flushing) when dropped.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { close_quietly(); }

  bool is_open() const { return fd_ >= 0; }

  // Created or truncated, never through a link.
  std::expected<void, Error> open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return std::unexpected(Error{fsx::path_error(errno, path_).text});
    return {};
  }

  std::expected<void, Error> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(Error{fsx::path_error(errno, path_).text});
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<void, Error> flush_and_close() {
    const int fd = std::exchange(fd_, -1);
    if (::fsync(fd) != 0) {
      const int saved = errno;
      ::close(fd);
      return std::unexpected(Error{fsx::path_error(saved, path_).text});
    }
    if (::close(fd) != 0) return std::unexpected(Error{fsx::path_error(errno, path_).text});
    return {};
  }

  void close_quietly() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

}  // namespace

std::expected<void, Error> download_pack(const net::ReleaseSite& site, const manifest::PackEntry& pack,
                                         const fs::path& archive, const commands::EventSink& events) {
  auto client = net::http_client(site.root_certificates, pack_limits());
  if (!client) return std::unexpected(client.error());

  const fs::path part = fs::path(archive.string() + ".part");
  PartFile file(part);
  std::optional<Error> failure;
  const std::uint64_t total = pack.file.size;
  const std::uint64_t divisor = std::max<std::uint64_t>(total, 1);
  std::uint64_t done = 0;
  std::uint64_t last_percent = 101;  // so that the first piece is always reported
  fsx::Sha256 digest;  // of the bytes as they are written: the check below then reads nothing again

  const auto sink = [&](std::string_view piece) -> net::Piece {
    if (!file.is_open()) {
      if (auto opened = file.open(); !opened) {
        failure = opened.error();
        return net::Piece::stop;
      }
    }
    done += piece.size();
    if (done > total) {
      file.close_quietly();
      std::error_code ec;
      fs::remove(part, ec);
      failure = Error{msg::download_too_large};
      return net::Piece::stop;
    }
    if (auto written = file.write(piece); !written) {
      failure = written.error();
      return net::Piece::stop;
    }
    digest.update(piece);
    const std::uint64_t percent = done * 100 / divisor;
    if (percent != last_percent) {
      send_progress(events, pack.id, "download", done, total);
      last_percent = percent;
    }
    return net::Piece::more;
  };

  auto response = net::get_streamed(*client, site.base_url + pack.file.url, download_piece, sink);
  if (failure) return std::unexpected(*failure);
  if (!response) return std::unexpected(Error{fmt::format(msg::download_failed, response.error().text)});
  if (!net::is_success(response->status)) {
    return std::unexpected(Error{fmt::format(msg::download_status, net::status_text(response->status))});
  }
  // An empty body never reached the sink.
  if (!file.is_open()) {
    if (auto opened = file.open(); !opened) return std::unexpected(opened.error());
  }
  if (auto closed = file.flush_and_close(); !closed) return std::unexpected(closed.error());
  if (::rename(part.c_str(), archive.c_str()) != 0) {
    return std::unexpected(Error{fsx::path_error(errno, archive).text});
  }
  if (auto synced = install::sync_folder(archive.parent_path()); !synced) {
    return std::unexpected(Error{synced.error().text});
  }
  if (auto checked = fsx::check_digest(fsx::WrittenDigest{done, digest.finish_hex()}, pack.file); !checked) {
    std::error_code ec;
    fs::remove(archive, ec);
    return std::unexpected(Error{install::install_error_text(checked.error())});
  }
  return {};
}

void send_install_progress(const commands::EventSink& events, const std::string& id) {
  send_progress(events, id, "install", 0, 0);
}

}  // namespace pack
