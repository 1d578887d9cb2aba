#include "net/http_client.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "net/messages.h"
#include "util/utf8.h"
#include "util/version.h"

namespace net {

struct HttpClient::Impl {
  CURL* curl = nullptr;
  std::string roots;
  TimeLimits limits;
  std::string user_agent;
  // libcurl may write into it until the handle is gone, so it lives as long as the handle.
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (curl) curl_easy_cleanup(curl);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Mode { whole, streamed, head_only };

// What one request has seen so far; the curl callbacks share it.
struct Transfer {
  CURL* curl = nullptr;
  Mode mode = Mode::whole;
  const TimeLimits* limits = nullptr;

  Clock::time_point started = Clock::now();
  Clock::time_point body_started;
  Clock::time_point last_piece;
  bool headers_done = false;
  long status = 0;

  // The transfer was cut short on purpose (status or sink said so, or the cap was reached).
  bool ended_on_purpose = false;
  bool sink_stopped = false;
  std::string watchdog_text;

  std::string* whole = nullptr;
  std::size_t cap = 0;
  const PieceSink* sink = nullptr;
  std::size_t piece_size = 0;
};

bool over(milliseconds limit, Clock::duration elapsed) { return limit.count() > 0 && elapsed > limit; }

std::string seconds_text(milliseconds limit) { return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0); }

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  // Only the blank line that ends the headers matters; trailers after a body end the same way.
  if (t.headers_done || (line != "\r\n" && line != "\n")) return length;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code <= 199) return length;  // an interim answer; the real one follows
  t.headers_done = true;
  t.status = code;
  t.body_started = t.last_piece = Clock::now();
  if (t.mode == Mode::head_only || !is_success(static_cast<int>(code))) {
    t.ended_on_purpose = true;
    return 0;  // stop here: the body is not wanted
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.last_piece = Clock::now();
  if (t.mode == Mode::whole) {
    const std::size_t room = t.cap + 1 - t.whole->size();
    t.whole->append(data, std::min(length, room));
    if (t.whole->size() > t.cap) {
      // Enough to know the body is too long; reading further would only cost memory and time.
      t.ended_on_purpose = true;
      return 0;
    }
    return length;
  }
  for (std::size_t at = 0; at < length; at += t.piece_size) {
    const std::string_view piece(data + at, std::min(t.piece_size, length - at));
    if ((*t.sink)(piece) == Piece::stop) {
      t.ended_on_purpose = true;
      t.sink_stopped = true;
      return 0;
    }
  }
  return length;
}

// libcurl's own time-out covers the whole transfer, which cannot express a limit per wait; this
// watchdog runs at least once a second and applies each limit to its own phase.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  const TimeLimits& l = *t.limits;
  if (!t.headers_done) {
    if (!over(l.response, now - t.started)) return 0;
    t.watchdog_text = fmt::format(msg::no_response_in_time, seconds_text(l.response));
    return 1;
  }
  if (t.mode == Mode::whole && over(l.body_whole, now - t.body_started)) {
    t.watchdog_text = fmt::format(msg::body_not_in_time, seconds_text(l.body_whole));
    return 1;
  }
  if (t.mode == Mode::streamed && over(l.body_wait, now - t.last_piece)) {
    t.watchdog_text = fmt::format(msg::body_stalled, seconds_text(l.body_wait));
    return 1;
  }
  return 0;
}

std::string describe(CURLcode rc, const char* detail) {
  const char* text = nullptr;
  bool show_detail = true;
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL: text = msg::only_https; show_detail = false; break;
    case CURLE_URL_MALFORMAT: text = msg::bad_address; break;
    case CURLE_COULDNT_RESOLVE_HOST: text = msg::host_unknown; break;
    case CURLE_COULDNT_CONNECT: text = msg::cannot_connect; break;
    case CURLE_OPERATION_TIMEDOUT: text = msg::timed_out; break;
    case CURLE_SSL_CONNECT_ERROR: text = msg::tls_failed; break;
    case CURLE_PEER_FAILED_VERIFICATION: text = msg::untrusted; break;
    case CURLE_SSL_CACERT_BADFILE: text = msg::roots_unusable; break;
    case CURLE_SEND_ERROR: text = msg::send_failed; break;
    case CURLE_RECV_ERROR: text = msg::receive_failed; break;
    case CURLE_GOT_NOTHING: text = msg::empty_reply; break;
    case CURLE_PARTIAL_FILE: text = msg::cut_short; break;
    case CURLE_WEIRD_SERVER_REPLY: text = msg::not_http; break;
    default: text = curl_easy_strerror(rc); break;
  }
  std::string out = show_detail && detail && *detail ? fmt::format(msg::with_detail, text, detail) : text;
  // The detail can quote what the server sent; it must stay valid UTF-8 on its way to the page.
  return utf8::lossy(out);
}

template <class T>
void set(CURL* curl, CURLoption option, T value) {
  curl_easy_setopt(curl, option, value);
}

// Sets every option of one request from scratch, so nothing of an earlier request carries over.
void prepare(HttpClient::Impl& c, Transfer& t, const std::string& url) {
  CURL* curl = c.curl;
  curl_easy_reset(curl);
  set(curl, CURLOPT_URL, url.c_str());
  set(curl, CURLOPT_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  set(curl, CURLOPT_PROXY, "");  // an empty proxy turns off the environment's proxy variables
  set(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob roots{c.roots.data(), c.roots.size(), CURL_BLOB_COPY};
  set(curl, CURLOPT_CAINFO_BLOB, &roots);
  set(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  set(curl, CURLOPT_USERAGENT, c.user_agent.c_str());
  set(curl, CURLOPT_NOSIGNAL, 1L);
  c.error_buffer[0] = '\0';
  set(curl, CURLOPT_ERRORBUFFER, c.error_buffer);
  const milliseconds connect = c.limits.connect.count() > 0 ? c.limits.connect : c.limits.response;
  set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  set(curl, CURLOPT_NOPROGRESS, 0L);
  set(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(curl, CURLOPT_XFERINFODATA, &t);
  set(curl, CURLOPT_HEADERFUNCTION, on_header);
  set(curl, CURLOPT_HEADERDATA, &t);
  set(curl, CURLOPT_WRITEFUNCTION, on_body);
  set(curl, CURLOPT_WRITEDATA, &t);
  t.curl = curl;
  t.limits = &c.limits;
}

// Runs the request and fills in the failure text from libcurl's error buffer.
std::expected<void, HttpFailure> run(HttpClient::Impl& c, Transfer& t, const std::string& url,
                                     void (*extra)(CURL*, void*), void* extra_data) {
  prepare(c, t, url);
  if (extra) extra(c.curl, extra_data);
  t.started = Clock::now();
  const CURLcode rc = curl_easy_perform(c.curl);
  const FailedAt stage = t.headers_done ? FailedAt::body : FailedAt::request;
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.ended_on_purpose)) return {};
  if (rc == CURLE_ABORTED_BY_CALLBACK && !t.watchdog_text.empty()) {
    return std::unexpected(HttpFailure{stage, t.watchdog_text});
  }
  return std::unexpected(HttpFailure{stage, describe(rc, c.error_buffer)});
}

std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

}  // namespace

std::expected<HttpClient, Error> http_client(std::string_view root_certificates, const TimeLimits& limits) {
  std::call_once(global_init_once, [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_result != CURLE_OK) return std::unexpected(Error{msg::client_not_started});
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->curl = curl_easy_init();
  if (!impl->curl) return std::unexpected(Error{msg::client_not_started});
  impl->roots = std::string(root_certificates);
  impl->limits = limits;
  impl->user_agent = fmt::format("RevodizUriveZizivar/{}", program_version);
  return HttpClient(std::move(impl));
}

std::expected<HttpClient, Error> http_client(const ReleaseSite& site) {
  return http_client(site.root_certificates, site.limits);
}

std::expected<WholeResponse, HttpFailure> get_whole(HttpClient& client, const std::string& url, std::size_t cap) {
  WholeResponse out;
  Transfer t;
  t.mode = Mode::whole;
  t.whole = &out.body;
  t.cap = cap;
  auto r = run(client.impl(), t, url, nullptr, nullptr);
  if (!r) return std::unexpected(r.error());
  out.status = static_cast<int>(t.status);
  return out;
}

std::expected<StreamedResponse, HttpFailure> get_streamed(HttpClient& client, const std::string& url,
                                                          std::size_t piece_size, const PieceSink& sink) {
  Transfer t;
  t.mode = Mode::streamed;
  t.sink = &sink;
  t.piece_size = std::max<std::size_t>(piece_size, 1);
  auto set_buffer = [](CURL* curl, void* data) {
    set(curl, CURLOPT_BUFFERSIZE, static_cast<long>(*static_cast<std::size_t*>(data)));
  };
  auto r = run(client.impl(), t, url, set_buffer, &t.piece_size);
  if (!r) return std::unexpected(r.error());
  return StreamedResponse{static_cast<int>(t.status), t.sink_stopped};
}

std::expected<int, HttpFailure> post_json(HttpClient& client, const std::string& url, std::string_view json_body) {
  struct Post {
    std::string_view body;
    curl_slist* headers = nullptr;
  } post{json_body};
  post.headers = curl_slist_append(post.headers, "Content-Type: application/json");
  // Send the body at once rather than wait for a "100 Continue" first.
  post.headers = curl_slist_append(post.headers, "Expect:");
  auto set_post = [](CURL* curl, void* data) {
    auto& p = *static_cast<Post*>(data);
    set(curl, CURLOPT_POST, 1L);
    set(curl, CURLOPT_POSTFIELDS, p.body.empty() ? "" : p.body.data());
    set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.body.size()));
    set(curl, CURLOPT_HTTPHEADER, p.headers);
  };
  Transfer t;
  t.mode = Mode::head_only;
  auto r = run(client.impl(), t, url, set_post, &post);
  curl_easy_setopt(client.impl().curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_slist_free_all(post.headers);
  if (!r) return std::unexpected(r.error());
  return static_cast<int>(t.status);
}

}  // namespace net
