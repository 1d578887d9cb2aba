#include "install/learn_share.h"

#include <type_traits>

#include "install/update_messages.h"
#include "util/utf8.h"

namespace install {

Json learn_outcome_json(const LearnOutcome& outcome) {
  return std::visit(
      [](const auto& o) -> Json {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, NotOptedIn>) {
          return "NotOptedIn";
        } else if constexpr (std::is_same_v<T, NothingToSend>) {
          return "NothingToSend";
        } else if constexpr (std::is_same_v<T, Sent>) {
          Json sent = Json::object();
          sent["bytes"] = o.bytes;
          sent["status"] = o.status;
          Json wrapped = Json::object();
          wrapped["Sent"] = std::move(sent);
          return wrapped;
        } else {
          Json wrapped = Json::object();
          wrapped["Failed"] = utf8::lossy(o.text);
          return wrapped;
        }
      },
      outcome);
}

bool share_allowed(const settings::Settings& s) {
  return s.learn_share == true && s.consent_text_version == std::uint32_t{1};
}

LearnOutcome share_learning_data(const settings::Settings& s, const fs::path& addons) {
  if (!share_allowed(s)) return NotOptedIn{};
  // The collection and the upload of the learning data are not part of this version; an opted-in
  // user is told so instead of being told nothing was sent.
  (void)addons;
  return Failed{update_msg::sharing_not_built};
}

}  // namespace install
