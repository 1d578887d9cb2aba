#pragma once

// The HTTPS client every request to the release website goes through. HTTPS only, HTTP/1.1,
// TLS 1.2 or 1.3 with the server's certificate checked against the given roots (never the
// system's store), proxies from the environment ignored, redirects not followed, and the user
// agent "RevodizUriveZizivar/<program version>". Blocking: each call returns when its request
// is done, and one client serves one operation at a time.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/release_site.h"
#include "util/error.h"

namespace net {

class HttpClient {
 public:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The client for the release website: its roots and time limits.
std::expected<HttpClient, Error> http_client(const ReleaseSite& site);
// A client with limits of its own (the map-art pack's long waits, for one).
std::expected<HttpClient, Error> http_client(std::string_view root_certificates, const TimeLimits& limits);

// Whether a request failed before its status and headers arrived (no response at all) or while
// its body was being read.
enum class FailedAt { request, body };

struct HttpFailure {
  FailedAt stage = FailedAt::request;
  std::string text;  // one readable line, e.g. "the server's certificate is not trusted: ..."
};

// True for 200 to 299.
bool is_success(int status);

// The status as its number and standard reason phrase, e.g. "404 Not Found"; just the number
// for a status without one.
std::string status_text(int status);

struct WholeResponse {
  int status = 0;
  // Empty for a status outside 200 to 299, whose body is not read. Otherwise the body, read
  // until it ends or until it holds cap + 1 bytes, so a longer body shows as too long without
  // being read to its end.
  std::string body;
};

// GET, the body read whole within the body limit counted from the start of the read.
std::expected<WholeResponse, HttpFailure> get_whole(HttpClient& client, const std::string& url, std::size_t cap);

enum class Piece { more, stop };
// Takes the next piece of a body; `stop` ends the read early (not a failure).
using PieceSink = std::function<Piece(std::string_view piece)>;

struct StreamedResponse {
  int status = 0;
  bool stopped = false;  // the sink asked to stop before the body ended
};

// GET, the body handed to `sink` in pieces of at most `piece_size` bytes; each wait for the next
// piece is limited, the whole read is not. For a status outside 200 to 299 the body is not read
// and the sink is never called.
std::expected<StreamedResponse, HttpFailure> get_streamed(HttpClient& client, const std::string& url,
                                                          std::size_t piece_size, const PieceSink& sink);

// POST of a JSON text (content type application/json); gives the response status as soon as it
// has arrived, whatever it is. The response body is not read.
std::expected<int, HttpFailure> post_json(HttpClient& client, const std::string& url, std::string_view json_body);

}  // namespace net
