#pragma once

// What the learn preview shows: exactly the text a share made at the same moment would send.

#include <expected>
#include <string>

#include "settings/settings.h"
#include "util/error.h"

namespace learn {

// The learn JSON text for the settings' AddOns folder and install id. Fails with "AddOns folder
// not found. Choose it on the Install tab." or "cannot find WTF". Sends nothing.
std::expected<std::string, Error> learn_preview_text(const settings::Settings& s);

}  // namespace learn
