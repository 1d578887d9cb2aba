#include "pack/install.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/part_file.h"
#include "net/check_file.h"
#include "net/http_client.h"
#include "net/messages.h"
#include "pack/messages.h"
#include "swap/durable.h"

namespace pack {
namespace {

// The pack is large and may come over a slow line: a short limit for the connection, a long one
// for every wait after it, none for the whole body.
net::TimeLimits pack_limits() {
  using std::chrono::seconds;
  return net::TimeLimits{.connect = seconds(30), .response = seconds(7200), .body_whole = seconds(0),
                         .body_wait = seconds(7200)};
}

void send_progress(const ProgressSink& progress, const std::string& id, std::string_view phase, std::uint64_t done,
                   std::uint64_t total) {
  if (progress) progress(Progress{id, phase, done, total});
}

// A file failure of the download is shown as the system says it, without a prefix.
std::unexpected<Error> plain(const fsx::FileError& e) { return std::unexpected(Error{e.text}); }

}  // namespace

std::expected<void, Error> download_pack(const net::ReleaseSite& site, const manifest::PackEntry& pack,
                                         const fs::path& archive, const ProgressSink& progress) {
  auto client = net::http_client(site.root_certificates, pack_limits());
  if (!client) return std::unexpected(client.error());

  fsx::PartFile file(fsx::part_path(archive));
  std::optional<Error> failure;
  const std::uint64_t total = pack.file.size;
  const std::uint64_t divisor = std::max<std::uint64_t>(total, 1);
  std::uint64_t done = 0;
  std::uint64_t last_percent = 101;  // so that the first piece is always reported

  const auto sink = [&](std::string_view piece) -> net::Piece {
    if (!file.is_open()) {
      if (auto opened = file.open(); !opened) {
        failure = Error{opened.error().text};
        return net::Piece::stop;
      }
    }
    done += piece.size();
    if (done > total) {
      file.close_quietly();
      std::error_code ec;
      fs::remove(file.path(), ec);
      failure = Error{msg::download_too_large};
      return net::Piece::stop;
    }
    if (auto written = file.write(piece); !written) {
      failure = Error{written.error().text};
      return net::Piece::stop;
    }
    const std::uint64_t percent = done * 100 / divisor;
    if (percent != last_percent) {
      send_progress(progress, pack.id, "download", done, total);
      last_percent = percent;
    }
    return net::Piece::more;
  };

  auto response = net::get_streamed(*client, site.base_url + pack.file.url, download_piece, sink);
  if (failure) return std::unexpected(*failure);
  if (!response) return std::unexpected(Error{fmt::format(net::msg::download_failed, response.error().text)});
  if (!net::is_success(response->status)) {
    return std::unexpected(Error{fmt::format(net::msg::download_status, net::status_text(response->status))});
  }
  // An empty body never reached the sink.
  if (!file.is_open()) {
    if (auto opened = file.open(); !opened) return plain(opened.error());
  }
  if (auto closed = file.close(fsx::PartFile::Flush::yes); !closed) return plain(closed.error());
  if (::rename(file.path().c_str(), archive.c_str()) != 0) return plain(fsx::path_error(errno, archive));
  if (auto synced = swap::sync_folder(archive.parent_path()); !synced) return plain(synced.error());
  // The digest of the bytes as they were written: the file is not read again here.
  if (auto checked = net::check_digest(file.finish_digest(), pack.file); !checked) {
    std::error_code ec;
    fs::remove(archive, ec);
    return std::unexpected(checked.error());
  }
  return {};
}

void send_install_progress(const ProgressSink& progress, const std::string& id) {
  send_progress(progress, id, "install", 0, 0);
}

}  // namespace pack
