#pragma once

// The body of set_options: the automatic-update and sharing choices saved in the settings.

#include <cstdint>
#include <expected>
#include <optional>

#include "settings/settings.h"
#include "util/error.h"

namespace commands {

// Saves the given choices and answers the settings as saved. A consent text version is stored
// only together with a sharing answer.
std::expected<settings::Settings, Error> set_options_body(std::optional<bool> auto_update,
                                                          std::optional<bool> learn_share,
                                                          std::optional<std::uint32_t> consent_text_version);

}  // namespace commands
