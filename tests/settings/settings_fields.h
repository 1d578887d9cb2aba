#pragma once

// The settings' fields compared as one value (installId apart), for the suites that save and load
// settings.

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings.h"

namespace settings_testing {

// The fields compared; installId separately.
struct Fields {
  std::optional<std::string> addons_path;
  std::optional<bool> learn_share;
  bool auto_update = false;
  std::uint64_t keep_backups = 5;
  std::optional<std::uint32_t> consent_text_version;
  bool operator==(const Fields&) const = default;
};
inline Fields fields_of(const settings::Settings& s) {
  return {s.addons_path, s.learn_share, s.auto_update, s.keep_backups, s.consent_text_version};
}

}  // namespace settings_testing
