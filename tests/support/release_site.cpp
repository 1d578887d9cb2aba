/*
 * Builds a loopback HTTPS release site for tests: OpenSSL makes a throwaway certificate authority
 * and server certificate, libsodium makes an Ed25519 key, and helpers build signed envelopes and
 * manifest and pack JSON. An httplib TLS server passes every request to a State that it shares
 * with the site through a shared_ptr. That State is guarded by one mutex, records each request and
 * answers from routes looked up by exact path. Stalled or withheld answers block on a released
 * flag that only the destructor sets, so destruction releases them first, then stops the server
 * and joins the listen thread. SilentServer is a bare listening socket that never accepts.
 */
#include "support/release_site.h"

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include <httplib.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

namespace testing_support {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test release site: ") + what);
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  require(key != nullptr, "cannot make a key");
  return key;
}

// The context names both issuer and subject because "hash" and "keyid:always" derive key
// identifiers from their keys.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "cannot make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (itself when issuer is null).
CertPtr new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  CertPtr cert(X509_new(), X509_free);
  X509* x = cert.get();
  // Version field 2 means X.509 v3, which is needed for the extensions added below.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from one hour (3,600 s) before now until two days (172,800 s) after.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 2L * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // With no issuer the certificate is self-signed: the issuer name is its own subject and it signs
  // with its own key.
  X509* signer = issuer ? issuer : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  add_extension(x, signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    add_extension(x, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(x, signer, NID_ext_key_usage, "serverAuth");
    add_extension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    add_extension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  require(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "cannot sign a certificate");
  return cert;
}

// `write` must return 1 on success; the memory BIO's data carries no terminating NUL, so the
// string is built from the reported size.
template <class Write>
std::string to_pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  require(write(bio.get()) == 1, "cannot write PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

TestPki make_test_pki() {
  // Shared across calls, each call takes two serials: the first call gives the CA 1 and the server
  // 2, the next gives 3 and 4.
  static std::atomic<long> serial{1};
  const KeyPtr ca_key = new_key();
  const CertPtr ca = new_cert(ca_key.get(), "Loopback Test CA", nullptr, nullptr, serial++);
  const KeyPtr server_key = new_key();
  const CertPtr server = new_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), serial++);
  TestPki out;
  out.ca_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  out.server_cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  out.server_key_pem = to_pem(
      [&](BIO* b) { return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
  return out;
}

SigningKey make_signing_key() {
  // sodium_init returns 0 on the first call and 1 once already started, so only a negative result
  // fails.
  require(sodium_init() >= 0, "libsodium does not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  return SigningKey{base64(std::string_view(reinterpret_cast<char*>(pk), sizeof pk)),
                    std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 32 bytes need 44 characters plus 1, so 45, and 44
  // remain after pop_back.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes_of(bytes), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes_of(bytes), bytes.size());
  // A 32-byte digest gives 64 hex digits plus the NUL that sodium_bin2hex writes.
  std::string out(2 * sizeof digest + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), digest, sizeof digest);
  out.pop_back();
  return out;
}

std::string sign(const SigningKey& key, std::string_view bytes) {
  unsigned char sig[crypto_sign_BYTES];
  // The 64-byte signature covers the raw payload, not its Base64, and becomes 88 Base64
  // characters.
  crypto_sign_detached(sig, nullptr, bytes_of(bytes), bytes.size(), bytes_of(key.secret_key));
  return base64(std::string_view(reinterpret_cast<char*>(sig), sizeof sig));
}

std::string envelope(const SigningKey& key, std::string_view payload, std::string_view key_id) {
  // ordered_json keeps the keys in insertion order: keyId, payload, signature.
  nlohmann::ordered_json e;
  e["keyId"] = key_id;
  e["payload"] = base64(payload);
  e["signature"] = sign(key, payload);
  return e.dump();
}

nlohmann::ordered_json manifest_json(std::string_view version, std::string_view archive) {
  nlohmann::ordered_json m;
  m["schema"] = 1;
  m["channel"] = "stable";
  m["version"] = version;
  m["date"] = "2026-12-01";
  m["notes"] = "";
  // Size and hash come from `archive`, so serving exactly those bytes at the url passes the
  // checks; version "2.0.0" names "/manager/files/2.0.0.zip".
  m["file"] = {{"name", std::string("DuvuredErovo-") + std::string(version) + ".zip"},
               {"url", std::string("/manager/files/") + std::string(version) + ".zip"},
               {"size", archive.size()},
               {"sha256", sha256_hex(archive)}};
  m["folders"] = nlohmann::ordered_json::array();
  m["interface"] = 110005;
  m["managerMin"] = nullptr;
  m["packs"] = nlohmann::ordered_json::array();
  return m;
}

nlohmann::ordered_json pack_json(std::string_view version, std::string_view archive) {
  nlohmann::ordered_json p;
  p["id"] = "maps";
  p["name"] = "Map art";
  p["version"] = version;
  p["notes"] = "";
  p["folder"] = "VivivadEzudu_Vodi";
  // The url gets a "0-maps-" prefix, e.g. "/manager/files/0-maps-1.0.zip" for version "1.0".
  p["file"] = {{"name", std::string("maps-") + std::string(version) + ".zip"},
               {"url", std::string("/manager/files/0-maps-") + std::string(version) + ".zip"},
               {"size", archive.size()},
               {"sha256", sha256_hex(archive)}};
  p["managerMin"] = nullptr;
  return p;
}

struct LoopbackReleaseSite::State {
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::map<std::string, Route> routes;
  std::vector<ReceivedRequest> requests;

  void wait_for_release() {
    std::unique_lock lock(mutex);
    released_cv.wait(lock, [&] { return released; });
  }

  // Pauses; false when the site is stopping meanwhile.
  bool wait_for_release(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    // wait_for yields the predicate, true once released, so true here means the whole pause passed
    // with the site still running.
    return !released_cv.wait_for(lock, pause, [&] { return released; });
  }

  void answer(const httplib::Request& req, httplib::Response& res) {
    Route route;
    {
      std::lock_guard lock(mutex);
      // Every request is recorded before the lookup, so 404 answers show up in requests() too.
      requests.push_back(ReceivedRequest{req.method, req.path, req.version, req.get_header_value("User-Agent"),
                                         req.get_header_value("Content-Type"), req.body});
      const auto found = routes.find(req.path);
      if (found == routes.end()) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
        return;
      }
      // The route is copied under the lock and used after it is dropped, so set_route and
      // requests() stay usable while an answer stalls.
      route = found->second;
    }
    // Blocks a server thread until the destructor releases it; the 503 is set only afterwards.
    if (route.never_answer) {
      wait_for_release();
      res.status = 503;
      return;
    }
    res.status = route.status;
    for (const auto& [name, value] : route.headers) res.set_header(name, value);
    if (route.stall_after == std::string::npos && route.piece_size == 0) {
      res.set_content(route.body, route.content_type);
      return;
    }
    // Shared because the provider closure is kept by httplib and runs after this method returns.
    auto body = std::make_shared<std::string>(std::move(route.body));
    // npos clamps to the body length, so a route with only piece_size still sends everything.
    const std::size_t stall_after = std::min(route.stall_after, body->size());
    const std::size_t piece = route.piece_size == 0 ? body->size() : route.piece_size;
    const auto pause = route.pause;
    res.set_content_provider(
        body->size(), route.content_type,
        [this, body, stall_after, piece, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Returning false ends the answer short of its announced length.
          if (offset >= stall_after) {
            wait_for_release();
            return false;
          }
          // Pauses before each piece but the first, and quits if the site starts stopping during
          // the pause.
          if (offset > 0 && pause.count() > 0 && !wait_for_release(pause)) return false;
          // Body 10,000 and piece 4,096 give writes of 4,096, 4,096 and 1,808 at offsets 0, 4,096
          // and 8,192.
          sink.write(body->data() + offset, std::min(piece, stall_after - offset));
          return true;
        });
  }
};

LoopbackReleaseSite::LoopbackReleaseSite()
    : pki_(make_test_pki()), key_(make_signing_key()), state_(std::make_shared<State>()) {
  // httplib takes the certificate and key as OpenSSL objects; it keeps its own references.
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(BIO_new_mem_buf(pki_.server_cert_pem.data(), -1), BIO_free);
  // Length -1 makes the BIO read up to the NUL that std::string keeps after its data.
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(BIO_new_mem_buf(pki_.server_key_pem.data(), -1), BIO_free);
  CertPtr cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr), X509_free);
  KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  require(cert && key, "cannot read the server certificate");
  server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  require(server_->is_valid(), "the TLS server cannot be set up");
  server_->set_keep_alive_timeout(1);
  // The handler holds its own copy of the shared State, so answering never goes through `this`.
  auto state = state_;
  const auto handler = [state](const httplib::Request& req, httplib::Response& res) { state->answer(req, res); };
  // ".*" matches every path for GET and POST; answer() does the exact-path routing.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // A failed bind gives a port that is not positive.
  require(port_ > 0, "cannot listen on 127.0.0.1");
  // Bound means listening: connections wait in the backlog until the accept loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server whose accept loop has not started yet would leave the loop running for ever.
  for (int waited = 0; !server_->is_running() && waited < 5000; ++waited) {
    // Gives up after about 5,000 one-millisecond sleeps without throwing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackReleaseSite::~LoopbackReleaseSite() {
  {
    // Set under the lock and then notified, so a handler about to wait cannot miss the release.
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->released_cv.notify_all();
  // Stalled handlers are released before stop so their threads can return and the join can finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackReleaseSite::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

net::ReleaseSite LoopbackReleaseSite::site() const {
  return net::ReleaseSite{
      .base_url = base_url(),
      .root_certificates = pki_.ca_pem,
      .key_id = net::release_key_id,
      .public_key = key_.public_key,
      .limits = net::standard_limits(),
  };
}

void LoopbackReleaseSite::set_route(const std::string& path, Route route) {
  // Replaces any route already at this path; later requests see the new one.
  std::lock_guard lock(state_->mutex);
  state_->routes[path] = std::move(route);
}

void LoopbackReleaseSite::publish_manifest(std::string_view payload) {
  // Signed with this run's key and the default release key id.
  set_route(net::manifest_path, Route{.body = envelope(key_, payload), .content_type = "application/json"});
}

void LoopbackReleaseSite::serve_file(const std::string& path, std::string_view bytes) {
  // The Route defaults apply: status 200 and application/octet-stream.
  set_route(path, Route{.body = std::string(bytes)});
}

std::vector<ReceivedRequest> LoopbackReleaseSite::requests() const {
  std::lock_guard lock(state_->mutex);
  // Returns a copy taken under the lock, so the caller never races the server threads.
  return state_->requests;
}

SilentServer::SilentServer() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(socket_ >= 0, "cannot make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  address.sin_port = 0;
  require(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot bind");
  // The kernel completes the connections from its backlog; nobody ever reads them.
  require(::listen(socket_, 16) == 0, "cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
  if (socket_ >= 0) ::close(socket_);
}

// The scheme is https though this socket never completes a handshake.
std::string SilentServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace testing_support
