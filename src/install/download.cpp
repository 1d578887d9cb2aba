#include "install/download.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/part_file.h"
#include "install/messages.h"
#include "net/http_client.h"
#include "net/messages.h"
#include "paths/paths.h"

namespace install {

std::expected<void, Error> check_download_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  if (plain) return {};
  return std::unexpected(Error{fmt::format(msg::download_name, name)});
}

fs::path download_target(const fs::path& data_dir, const manifest::FileEntry& entry) {
  return data_dir / paths::downloads_folder / entry.name;
}

std::expected<void, Error> download_to(const net::ReleaseSite& site, const manifest::FileEntry& entry,
                                       const fs::path& target) {
  auto written = download_hashed(site, entry, target);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<fsx::WrittenDigest, Error> download_hashed(const net::ReleaseSite& site,
                                                         const manifest::FileEntry& entry, const fs::path& target) {
  auto client = net::http_client(site);
  if (!client) return std::unexpected(client.error());

  fsx::PartFile file(fsx::part_path(target));
  // The target lies in the data folder's downloads folder, whose own path is no game folder.
  if (auto refused = fsx::refuse_wtf(file.path(), target.parent_path()); !refused) return std::unexpected(Error{refused.error().text});

  // One byte past the expected size is enough to show that the body is too long; the rest of a
  // misbehaving server's body is never read.
  const std::uint64_t cap = entry.size + 1;
  std::uint64_t received = 0;
  std::optional<Error> write_failure;
  // The part file is made only once the status says a body is coming: a refused or failed request
  // leaves an earlier part file as it was.
  const net::PieceSink sink = [&](std::string_view piece) {
    if (!file.is_open()) {
      if (auto opened = file.open(); !opened) {
        write_failure = Error{opened.error().text};
        return net::Piece::stop;
      }
    }
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cap - received));
    if (auto written = file.write(piece.substr(0, room)); !written) {
      write_failure = Error{written.error().text};
      return net::Piece::stop;
    }
    received += room;
    return received >= cap ? net::Piece::stop : net::Piece::more;
  };

  const std::string url = site.base_url + entry.url;
  auto response = net::get_streamed(*client, url, download_piece_size, sink);
  if (write_failure) return std::unexpected(*write_failure);
  if (!response) {
    if (response.error().stage == net::FailedAt::request) {
      return std::unexpected(Error{fmt::format(net::msg::download_failed, response.error().text)});
    }
    return std::unexpected(Error{response.error().text});
  }
  if (!net::is_success(response->status)) {
    return std::unexpected(Error{fmt::format(net::msg::download_status, net::status_text(response->status))});
  }
  // An empty body never reached the sink.
  if (!file.is_open()) {
    if (auto opened = file.open(); !opened) return std::unexpected(Error{opened.error().text});
  }
  // No sync before the rename: an archive cut short by a crash fails its size and digest check
  // before it is ever used, and is then downloaded again.
  if (auto closed = file.close(fsx::PartFile::Flush::no); !closed) return std::unexpected(Error{closed.error().text});
  if (::rename(file.path().c_str(), target.c_str()) != 0) {
    return std::unexpected(Error{fsx::path_error(errno, target).text});
  }
  return file.finish_digest();
}

}  // namespace install
