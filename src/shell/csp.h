#pragma once

// The page's content security policy: scripts and styles from the page's own origin (the one
// script also by its hash), images also from data URLs, and no connection but the two places
// where command calls arrive.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The scheme of the window's command channel and the loopback origin at which the window
// receives command calls; the policy names both in connect-src.
inline constexpr char ipc_scheme[] = "zvt-ipc";
inline constexpr char window_ipc_origin[] = "http://zvt-ipc.localhost";

// The policy with `ipc_origin` as the loopback origin of connect-src (the window passes
// `window_ipc_origin`, the test server its own address).
std::string content_security_policy(std::string_view ipc_origin);

// The policy with the hash sources appended to script-src ('self' first when it was missing).
// Other directives pass unchanged; empty directives are dropped.
std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes);

// "'sha256-<base64>'" of the bytes, as a CSP hash source.
std::string sha256_source(std::string_view bytes);

}  // namespace shell
