#pragma once

// The release website the program talks to: where it is, whom to trust for its certificate,
// which key signs its manifests and how long to wait for it. The program always uses
// production_site(); tests pass a site of their own.

#include <chrono>
#include <string>

namespace net {

// The one address the program fetches releases from and posts learning data to; no trailing "/".
inline constexpr char release_base_url[] = "https://releases.revodiz-urive-zizivar.example";
// The only key id a manifest may be signed with, and that key's public half (Ed25519, Base64).
inline constexpr char release_key_id[] = "va-ddcvtgw-7904-91";
inline constexpr char release_public_key[] = "ydobx0/HMW9+3lPdDCZp/v0pzKLJHV6vcTCv0FdBacY=";

inline constexpr char manifest_path[] = "/manager/manifest.json";
inline constexpr char learn_path[] = "/manager/learn";

// Limits of one client. A zero duration means no limit of that kind.
struct TimeLimits {
  // Setting up the connection (TCP and TLS); zero leaves it to `response`.
  std::chrono::milliseconds connect{0};
  // From the start of a request until its status and headers have arrived.
  std::chrono::milliseconds response{0};
  // A body read whole, counted from the start of the read.
  std::chrono::milliseconds body_whole{0};
  // Each wait for the next piece of a body read piece by piece.
  std::chrono::milliseconds body_wait{0};
};

// The limits of the ordinary client: 120 seconds for the response, a whole body and each wait.
inline TimeLimits standard_limits() {
  using std::chrono::seconds;
  return TimeLimits{.connect = seconds(0), .response = seconds(120), .body_whole = seconds(120), .body_wait = seconds(120)};
}

struct ReleaseSite {
  std::string base_url;
  std::string root_certificates;  // PEM text of the trusted root authorities
  std::string key_id;
  std::string public_key;  // Base64 of the 32-byte Ed25519 public key
  TimeLimits limits;
};

// The built-in site: the constants above, the embedded roots and the standard limits.
ReleaseSite production_site();

}  // namespace net
