/*
 * Resolves the AddOns folder, collects the learning payload for the install id and writes its JSON
 * text, returning the first error met.
 */
#include "learn/preview.h"

#include "learn/collect.h"
#include "paths/paths.h"

namespace learn {

std::expected<std::string, Error> learn_preview_text(const settings::Settings& s) {
  const auto addons = paths::resolve_addons(s);
  if (!addons) return std::unexpected(addons.error());
  const auto payload = collect_learn(*addons, s.install_id);
  if (!payload) return std::unexpected(payload.error());
  return write_learn_json(*payload);
}

}  // namespace learn
