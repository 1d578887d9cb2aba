#pragma once

// The sharing step at the end of a guide update: whether the user's settings allow sharing the
// learning data, and the outcome the update reports.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "settings/settings.h"

namespace learn {

namespace fs = std::filesystem;

// The outcome of sharing, in this order of variants.
struct NotOptedIn {};
struct NothingToSend {};
struct Sent {
  std::uint16_t status = 0;  // the HTTP status of the website's answer, whatever it was
  std::uint64_t bytes = 0;   // the length of the JSON body sent
};
struct Failed {
  std::string text;
};
using LearnOutcome = std::variant<NotOptedIn, NothingToSend, Sent, Failed>;

// Sharing needs both a yes and the consent text the user saw being the current one (version 1).
bool share_allowed(const settings::Settings& s);

// The sharing step, given the settings the update loaded (with the call's answer applied) and the
// AddOns folder. Never fails the update: every problem becomes a Failed outcome.
LearnOutcome share_learning_data(const settings::Settings& s, const fs::path& addons);

}  // namespace learn
