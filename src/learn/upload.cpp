/*
 * Turns a learning payload into one JSON POST. An empty payload returns before any client is made,
 * and a client or request failure becomes Failed with its text.
 */
#include "learn/upload.h"

#include <string>

#include "net/http_client.h"

namespace learn {

LearnOutcome upload_learn(const LearnPayload& payload, const net::ReleaseSite& site) {
  if (is_empty(payload)) return NothingToSend{};
  const std::string body = write_learn_json(payload);
  auto client = net::http_client(site);
  if (!client) return Failed{client.error().text};
  const auto status = net::post_json(*client, site.base_url + net::learn_path, body);
  if (!status) return Failed{status.error().text};
  // bytes is the length of the JSON body as written.
  return Sent{.status = static_cast<std::uint16_t>(*status), .bytes = body.size()};
}

}  // namespace learn
