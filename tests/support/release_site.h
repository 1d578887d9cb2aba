#pragma once

// A loopback HTTPS release website for the network tests: a certificate authority and a server
// certificate made at test time, an Ed25519 signing key made per run, and routes the test sets
// (files, signed manifests, error answers, answers that stall or never come).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/release_site.h"

namespace httplib {
class SSLServer;
}

namespace testing_support {

// A fresh certificate authority and a server certificate for 127.0.0.1 and "localhost" that it
// signed (EC P-256, valid from an hour ago for two days), all as PEM text.
struct TestPki {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};
TestPki make_test_pki();

// An Ed25519 key pair: the public half as the program holds it (Base64), the secret half raw.
struct SigningKey {
  std::string public_key;
  std::string secret_key;
};
SigningKey make_signing_key();

std::string base64(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The detached Ed25519 signature of the bytes, in Base64.
std::string sign(const SigningKey& key, std::string_view bytes);
// The envelope text the website serves for a payload: {"keyId", "payload", "signature"}.
std::string envelope(const SigningKey& key, std::string_view payload, std::string_view key_id = net::release_key_id);

// A manifest that passes every check, naming an archive with these bytes for `version`.
nlohmann::ordered_json manifest_json(std::string_view version, std::string_view archive);
// A "maps" pack entry that passes every check, naming an archive with these bytes.
nlohmann::ordered_json pack_json(std::string_view version, std::string_view archive);

// One answer of the site. Served for GET and POST alike.
struct Route {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  // Send the body in pieces of this many bytes with a pause before each piece but the first
  // (0: all at once).
  std::size_t piece_size = 0;
  std::chrono::milliseconds pause{0};
  // Send this many bytes of the body (its full length announced), then send nothing more until
  // the site stops.
  std::size_t stall_after = std::string::npos;
  // Send no answer at all until the site stops.
  bool never_answer = false;
};

// What the site received.
struct ReceivedRequest {
  std::string method;
  std::string path;
  std::string version;  // "HTTP/1.1"

  std::string user_agent;
  std::string content_type;
  std::string body;
};

class LoopbackReleaseSite {
 public:
  // Starts listening on 127.0.0.1 on a free port. Unknown paths answer 404.
  LoopbackReleaseSite();
  // Lets stalled answers go and stops the server.
  ~LoopbackReleaseSite();
  LoopbackReleaseSite(const LoopbackReleaseSite&) = delete;
  LoopbackReleaseSite& operator=(const LoopbackReleaseSite&) = delete;

  // "https://127.0.0.1:<port>".
  std::string base_url() const;
  // A release site for the program: this server, its CA as the only root, the release key id,
  // this run's public key and the standard limits.
  net::ReleaseSite site() const;
  const TestPki& pki() const { return pki_; }
  const SigningKey& key() const { return key_; }

  void set_route(const std::string& path, Route route);
  // Serves the payload, signed with this run's key, as the envelope at the manifest path.
  void publish_manifest(std::string_view payload);
  // Serves bytes at a path, e.g. "/manager/files/2.0.0.zip".
  void serve_file(const std::string& path, std::string_view bytes);

  std::vector<ReceivedRequest> requests() const;

 private:
  struct State;
  TestPki pki_;
  SigningKey key_;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// A listener on 127.0.0.1 that takes connections and never says anything, not even the TLS
// handshake.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string base_url() const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
