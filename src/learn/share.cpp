#include "learn/share.h"

#include "learn/collect.h"
#include "learn/upload.h"

namespace learn {

bool share_allowed(const settings::Settings& s) {
  return s.learn_share == true && s.consent_text_version == std::uint32_t{1};
}

LearnOutcome share_learning_data(const settings::Settings& s, const fs::path& addons, const net::ReleaseSite& site) {
  if (!share_allowed(s)) return NotOptedIn{};
  const auto payload = collect_learn(addons, s.install_id);
  if (!payload) return Failed{payload.error().text};
  return upload_learn(*payload, site);
}

}  // namespace learn
