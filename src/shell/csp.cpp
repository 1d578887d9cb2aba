/*
 * Builds the page's content security policy text and edits it. content_security_policy fills a
 * fixed policy with the command channel's scheme and origin. policy_with_hashes parses a policy
 * into directives, puts hash sources into script-src and writes the policy back out. sha256_source
 * makes such a hash source from bytes.
 */
#include "shell/csp.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>

namespace shell {
namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_sources(std::string_view directive) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= directive.size(); ++i) {
    // Runs of blanks yield no empty sources because of the i > start test: "a  b" gives ["a",
    // "b"].
    if (i == directive.size() || directive[i] == ' ' || directive[i] == '\t') {
      if (i > start) out.emplace_back(directive.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

std::string content_security_policy(std::string_view ipc_origin) {
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
      "connect-src {}: {}",
      ipc_scheme, ipc_origin);
}

std::string policy_with_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::vector<std::vector<std::string>> directives;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= policy.size(); ++i) {
    if (i == policy.size() || policy[i] == ';') {
      auto parts = split_sources(trim_ascii(policy.substr(start, i - start)));
      // Dropping empty directives here is what lets the lambda below call front() on every entry.
      if (!parts.empty()) directives.push_back(std::move(parts));
      start = i + 1;
    }
  }
  auto script = std::find_if(directives.begin(), directives.end(),
                             [](const auto& d) { return d.front() == "script-src"; });
  if (script == directives.end()) {
    directives.push_back({"script-src"});
    script = directives.end() - 1;
  }
  // The search starts after the directive name; when 'self' is absent it goes in right after the
  // name, before any existing sources.
  if (std::find(script->begin() + 1, script->end(), "'self'") == script->end()) {
    script->insert(script->begin() + 1, "'self'");
  }
  script->insert(script->end(), hashes.begin(), hashes.end());

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{}", fmt::join(d, " "));
  }
  return out;
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length counts the terminating zero: 32 digest bytes make 44 Base64 characters plus
  // one.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return fmt::format("'sha256-{}'", b64);
}

}  // namespace shell
