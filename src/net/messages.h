/*
 * Format strings for the HTTPS client, the manifest fetch and downloads; each "{}" takes one
 * argument.
 */
#pragma once

// Every sentence the HTTPS client and the manifest fetch can show.
namespace net::msg {

inline constexpr char client_not_started[] = "the HTTPS client could not be started";
// The time-out texts take the limit as seconds_text formats it: 2500 ms shows as "2.5".
inline constexpr char no_response_in_time[] = "the website did not answer within {} seconds";
inline constexpr char body_not_in_time[] = "the website's answer did not arrive in full within {} seconds";
inline constexpr char body_stalled[] = "the website sent nothing for {} seconds";

// These texts name libcurl outcomes; only_https is shown without libcurl's detail.
inline constexpr char only_https[] = "only https addresses are allowed";
inline constexpr char bad_address[] = "the address is not valid";
inline constexpr char host_unknown[] = "the website's name could not be resolved";
inline constexpr char cannot_connect[] = "the connection to the website failed";
inline constexpr char timed_out[] = "the connection timed out";
inline constexpr char tls_failed[] = "the secure connection could not be set up";
inline constexpr char untrusted[] = "the website's certificate is not trusted";
inline constexpr char roots_unusable[] = "the trusted root certificates could not be loaded";
inline constexpr char send_failed[] = "sending the request failed";
inline constexpr char receive_failed[] = "receiving the answer failed";
inline constexpr char empty_reply[] = "the website closed the connection without answering";
inline constexpr char cut_short[] = "the connection closed before the whole answer arrived";
inline constexpr char not_http[] = "the website's answer is not HTTP/1.1";
// Joins an outcome to libcurl's error-buffer detail as "text: detail".
inline constexpr char with_detail[] = "{}: {}";

// no_release takes a status as status_text gives it, such as "404 Not Found".
inline constexpr char could_not_reach[] = "could not reach the website: {}";
inline constexpr char no_release[] = "the website has no release yet ({})";
inline constexpr char manifest_too_large[] = "manifest too large";
inline constexpr char manifest_refused[] = "release manifest refused: {}";
inline constexpr char bad_public_key[] = "bad public key";
inline constexpr char payload_not_base64[] = "payload is not base64";

// Downloads of the guide's build and of a pack, and the check of what arrived.
inline constexpr char download_failed[] = "download failed: {}";
inline constexpr char download_status[] = "download failed ({})";
inline constexpr char download_mismatch[] = "the download does not match the manifest: {}";
// Both give the actual value first and the expected one second, and then fill download_mismatch.
inline constexpr char size_mismatch[] = "size {} is not {}";
inline constexpr char digest_mismatch[] = "SHA-256 {} is not {}";
inline constexpr char download_ok[] = "Download matches the manifest ({} bytes, SHA-256 ok).";

}  // namespace net::msg
