#include "install/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "fsx/fsx.h"
#include "fsx/sha256.h"
#include "install/update_messages.h"
#include "net/http_client.h"

namespace install {
namespace {

// The .part file, closed on every path.
class PartFile {
 public:
  explicit PartFile(int fd) : fd_(fd) {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes the whole piece, retrying short and interrupted writes; false with errno set on failure.
  bool write_all(std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t written = ::write(fd_, piece.data(), piece.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Closes now; false with errno set when the close reports a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::expected<void, std::string> check_download_name(std::string_view name) {
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  if (plain) return {};
  return std::unexpected(fmt::format(update_msg::download_name, name));
}

fs::path download_target(const fs::path& data_dir, const manifest::FileEntry& entry) {
  return data_dir / downloads_folder / entry.name;
}

std::expected<void, std::string> download_to(const net::ReleaseSite& site, const manifest::FileEntry& entry,
                                             const fs::path& target) {
  auto written = download_hashed(site, entry, target);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<fsx::WrittenDigest, std::string> download_hashed(const net::ReleaseSite& site,
                                                               const manifest::FileEntry& entry,
                                                               const fs::path& target) {
  auto client = net::http_client(site);
  if (!client) return std::unexpected(client.error().text);

  const fs::path part = target.string() + part_suffix;
  if (auto refused = fsx::refuse_wtf(part); !refused) return std::unexpected(refused.error().text);
  // Never through a link: a planted link must not make the download overwrite another file.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(fsx::path_error(errno, part).text);
  PartFile file(fd);

  // One byte past the expected size is enough to show that the body is too long; the rest of a
  // misbehaving server's body is never read.
  const std::uint64_t cap = entry.size + 1;
  std::uint64_t received = 0;
  fsx::Sha256 digest;
  std::optional<std::string> write_failure;
  const net::PieceSink sink = [&](std::string_view piece) {
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), cap - received));
    if (!file.write_all(piece.substr(0, room))) {
      write_failure = fsx::path_error(errno, part).text;
      return net::Piece::stop;
    }
    digest.update(piece.substr(0, room));
    received += room;
    return received >= cap ? net::Piece::stop : net::Piece::more;
  };

  const std::string url = site.base_url + entry.url;
  auto response = net::get_streamed(*client, url, download_piece_size, sink);
  if (write_failure) return std::unexpected(*write_failure);
  if (!response) {
    if (response.error().stage == net::FailedAt::request) {
      return std::unexpected(fmt::format(update_msg::download_failed, response.error().text));
    }
    return std::unexpected(response.error().text);
  }
  if (!net::is_success(response->status)) {
    return std::unexpected(fmt::format(update_msg::download_status, net::status_text(response->status)));
  }
  // No sync before the rename: an archive cut short by a crash fails its size and digest check
  // before it is ever used, and is then downloaded again.
  if (!file.close()) return std::unexpected(fsx::path_error(errno, part).text);
  if (::rename(part.c_str(), target.c_str()) != 0) return std::unexpected(fsx::path_error(errno, target).text);
  return fsx::WrittenDigest{received, digest.finish_hex()};
}

}  // namespace install
