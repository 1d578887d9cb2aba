#include "commands/options.h"

#include "paths/paths.h"

namespace commands {

std::expected<settings::Settings, Error> set_options_body(std::optional<bool> auto_update,
                                                          std::optional<bool> learn_share,
                                                          std::optional<std::uint32_t> consent_text_version) {
  return settings::update_settings(paths::data_dir(), [&](settings::Settings& s) {
    if (auto_update) s.auto_update = *auto_update;
    // The version belongs to a sharing choice: on its own it means nothing and is not stored.
    if (learn_share) {
      s.learn_share = *learn_share;
      if (consent_text_version) s.consent_text_version = *consent_text_version;
    }
  });
}

}  // namespace commands
