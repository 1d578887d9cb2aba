#include "learn/share.h"

#include "learn/messages.h"

namespace learn {

bool share_allowed(const settings::Settings& s) {
  return s.learn_share == true && s.consent_text_version == std::uint32_t{1};
}

LearnOutcome share_learning_data(const settings::Settings& s, const fs::path& addons) {
  if (!share_allowed(s)) return NotOptedIn{};
  // The collection and the upload of the learning data are not part of this version; an opted-in
  // user is told so instead of being told nothing was sent.
  (void)addons;
  return Failed{msg::sharing_not_built};
}

}  // namespace learn
